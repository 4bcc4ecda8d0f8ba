// The record of cards written: a CSV file in the working folder, one line per card, only ever
// appended to. UTF-8 with a byte-order mark, so that spreadsheets open the Chinese text; the mark
// and the column titles go in only when the file is new.
//
// Each line reaches the disk before append returns (flushed and synced), so a program killed a
// moment later leaves every line it reported written whole. The file is kept open between lines
// and opened again when the path no longer names it. A line cut off by a kill in the middle
// of its write stays as it is; the next append starts on a line of its own.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

class QDateTime;

struct CardRecordLine {
    QString time; // with its zone
    QString action;
    QString cardNo;
    QString employeeNo;
    QString name;
    QString style;
    QString money;
    QString times;
    QString port;
    QString machineNo;
    QString serialNo; // empty when not read
};

class CardRecordFile {
  public:
    explicit CardRecordFile(QString path) : path_(std::move(path)) {}
    CardRecordFile(const CardRecordFile &) = delete;
    CardRecordFile &operator=(const CardRecordFile &) = delete;
    const QString &path() const { return path_; }

    // Appends one line, on the disk when this returns true. False, with the reason in *error, when
    // the file cannot take it; a part of the line that a failed write left does not run into the
    // next line appended.
    bool append(const CardRecordLine &line, QString *error);

    // The column titles, in the order of the fields.
    static QStringList titles();
    // One field in the CSV form: quoted where it holds a separator, quote or line break, and kept
    // from being taken as a spreadsheet formula where it begins with = + - @ or a tab or carriage
    // return (a leading apostrophe, inside quotes).
    static QString field(const QString &text);
    // A whole line, with its CR LF.
    static QByteArray lineBytes(const QStringList &fields);
    static QStringList fields(const CardRecordLine &line);

  private:
    QString path_;
    QFile file_;
    qint64 size_ = 0; // the open file's length after the last line of ours
};

// The time of a record line: local time with its offset from UTC, to the second.
QString CardRecordTime();
// The same for a given moment, in the zone it carries.
QString CardRecordTime(const QDateTime &at);
