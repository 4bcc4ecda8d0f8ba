// Whole-card files as the windows open and save them: the file dialogs with one filter per
// format, the refusal of a file in the operator's words, the question before a save that fills
// unread sectors with zeros, and a save that never leaves a half-written file.
#pragma once

#include "dumps/DumpFormats.h"

#include <QString>

#include <optional>

class QWidget;

QString DumpErrorText(const DumpReadResult &result);
// The format a save takes from the file's extension, or else from the filter chosen.
DumpFormat DumpFormatForSave(const QString &path, const QString &selectedFilter);

// Reads a file; on refusal `error` says why (the whole message, file named).
std::optional<CardDump> LoadDumpFile(const QString &path, QString &error);
// Writes atomically; on failure `error` says why.
bool StoreDumpFile(const QString &path, const CardDump &dump, DumpFormat format, QString &error);

// Through the operator's dialogs; `dir` is where the dialog starts and then where the file was.
// Nothing on cancel; a refused file is shown and gives nothing.
std::optional<CardDump> OpenDumpFile(QWidget *owner, QString &dir, QString *path = nullptr);
// Asks for the name and the format, and first about zero-filled sectors where the format needs
// it. False when cancelled, declined or failed (the failure shown).
bool SaveDumpFile(QWidget *owner, const CardDump &dump, QString &dir, const QString &suggestedName,
                  QString *path = nullptr);
