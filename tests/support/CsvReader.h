// Reads CSV text back as a spreadsheet would (quoted fields, doubled quotes, line breaks inside
// quotes), so that the tests judge the record by what an operator would see, not by its bytes.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

struct CsvText {
    std::vector<QStringList> lines;
    bool endsInsideQuotes = false; // a quoted field was left open at the end
};

inline CsvText ReadCsv(const QString &text)
{
    CsvText out;
    QStringList line;
    QString field;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            line << field;
            field.clear();
            any = true;
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            continue;
        } else if (c == QLatin1Char('\n')) {
            line << field;
            out.lines.push_back(line);
            line.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !field.isEmpty()) {
        line << field;
        out.lines.push_back(line);
    }
    out.endsInsideQuotes = quoted;
    return out;
}
