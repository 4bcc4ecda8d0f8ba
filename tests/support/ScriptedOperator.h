// The operator as the tests play it: queued answers for boxes and dialogs, every box recorded,
// a fake millisecond clock that advances whenever the window pumps its messages, and beeps
// recorded instead of played.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Operator.h"

struct RecordedBox {
    QString caption;
    QString text;
    int flags;
    int answer;
    QWidget *owner = nullptr;
};

struct RecordedBeep {
    unsigned frequency;
    unsigned milliseconds;
};

class ScriptedOperator : public Operator {
  public:
    ScriptedOperator() { setOperator(this); }
    ~ScriptedOperator() override { setOperator(nullptr); }

    // Answers for the next boxes, in order. A box with only OK needs no answer; a box with
    // other buttons and no queued answer fails the test and gets Cancel.
    void answer(int result) { answers.push_back(result); }
    void answerInput(bool ok, const QString &value = QString()) { inputs.push_back({ok, value}); }
    void answerFile(const QString &path) { files.push_back(path); }
    // The save dialog's answers: the path and the filter chosen (empty: the first one).
    void answerSaveFile(const QString &path, const QString &filter = QString()) { saveFiles.push_back({path, filter}); }
    // The dialog is handed to `f`, which fills it in and returns its result code.
    void answerDialog(std::function<int(QDialog &)> f) { dialogs.push_back(std::move(f)); }

    int messageBox(QWidget *owner, const QString &text, const QString &caption, int flags) override;
    void beep(unsigned frequency, unsigned milliseconds) override { beeps.push_back({frequency, milliseconds}); }
    uint32_t tickCount() override { return now; }
    void processMessages() override;
    // A pump that could sleep: its time-out is recorded, and the clock moves as on any pump
    // (a message is taken to arrive every msPerPump).
    void waitMessages(uint32_t milliseconds) override;
    bool inputQuery(QWidget *owner, const QString &caption, const QString &prompt, QString &value) override;
    QString openFileName(QWidget *owner, const QString &dir, const QString &file, const QString &filter) override;
    QString saveFileName(QWidget *owner, const QString &dir, const QString &file, const QString &filter,
                         QString *selectedFilter) override;
    int execDialog(QDialog &dialog) override;
    bool openUrl(const QUrl &url) override;

    // Texts of the recorded boxes, in order.
    std::vector<QString> texts() const;

    std::deque<int> answers;
    std::deque<std::pair<bool, QString>> inputs;
    std::deque<QString> files;
    std::deque<std::pair<QString, QString>> saveFiles;
    std::deque<std::function<int(QDialog &)>> dialogs;
    std::vector<RecordedBox> boxes;
    std::vector<RecordedBeep> beeps;
    struct InputPrompt {
        QString caption, prompt, preset;
    };
    std::vector<InputPrompt> inputPrompts;
    struct FileRequest {
        QString dir, file, filter;
    };
    // What was handed to the desktop to open; nothing is launched.
    std::vector<QString> openedUrls;
    std::vector<FileRequest> fileRequests, saveRequests;

    uint32_t now = 1000;
    uint32_t msPerPump = 50;     // how far the clock moves on each message pump
    int pumps = 0;               // every pump, waiting or not
    std::vector<uint32_t> waits; // the time-outs of the waiting pumps
    // Called on every pump after the clock moved: lets a test present a card mid-wait.
    std::function<void()> onPump;
    // Called before each box is answered (for instance to look at the window's state).
    std::function<void(const RecordedBox &)> onBox;
};
