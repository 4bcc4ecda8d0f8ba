#include "support/ScriptedOperator.h"

#include <QUrl>

#include <QCoreApplication>
#include <gtest/gtest.h>

int ScriptedOperator::messageBox(QWidget *owner, const QString &text, const QString &caption, int flags)
{
    RecordedBox box{caption, text, flags, IDOK, owner};
    if (!answers.empty()) {
        box.answer = answers.front();
        answers.pop_front();
    } else if ((flags & 0x0F) != MB_OK) {
        ADD_FAILURE() << "unexpected question box: " << text.toStdString();
        box.answer = IDCANCEL;
    }
    if (onBox)
        onBox(box);
    boxes.push_back(box);
    return box.answer;
}

void ScriptedOperator::processMessages()
{
    ++pumps;
    // The clock moves before events run, so the first pump's handlers already see 1050 with the
    // default values.
    now += msPerPump;
    QCoreApplication::processEvents();
    if (onPump)
        onPump();
}

void ScriptedOperator::waitMessages(uint32_t milliseconds)
{
    waits.push_back(milliseconds);
    processMessages();
}

bool ScriptedOperator::inputQuery(QWidget *, const QString &caption, const QString &prompt, QString &value)
{
    inputPrompts.push_back({caption, prompt, value});
    if (inputs.empty()) {
        ADD_FAILURE() << "unexpected input dialog: " << prompt.toStdString();
        return false;
    }
    auto [ok, answer] = inputs.front();
    inputs.pop_front();
    if (ok)
        value = answer;
    return ok;
}

QString ScriptedOperator::openFileName(QWidget *, const QString &dir, const QString &file, const QString &filter)
{
    fileRequests.push_back({dir, file, filter});
    if (files.empty())
        return QString();
    QString f = files.front();
    files.pop_front();
    return f;
}

QString ScriptedOperator::saveFileName(QWidget *, const QString &dir, const QString &file, const QString &filter,
                                       QString *selectedFilter)
{
    saveRequests.push_back({dir, file, filter});
    if (saveFiles.empty())
        return QString();
    auto [path, chosen] = saveFiles.front();
    saveFiles.pop_front();
    // With no filter chosen, "A (*.a);;B (*.b)" reports "A (*.a)".
    if (selectedFilter)
        *selectedFilter = chosen.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0) : chosen;
    return path;
}

int ScriptedOperator::execDialog(QDialog &dialog)
{
    if (dialogs.empty()) {
        ADD_FAILURE() << "unexpected dialog";
        return 0;
    }
    // Taken off the queue before it runs, so the function may itself lead to another dialog.
    auto f = std::move(dialogs.front());
    dialogs.pop_front();
    return f(dialog);
}

bool ScriptedOperator::openUrl(const QUrl &url)
{
    openedUrls.push_back(url.toString());
    return true;
}

std::vector<QString> ScriptedOperator::texts() const
{
    std::vector<QString> r;
    for (const auto &b : boxes)
        r.push_back(b.text);
    return r;
}
