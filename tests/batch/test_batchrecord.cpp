// The rules around a batch run that need no window: the list checked with the run's own rules,
// and the record of cards written as a spreadsheet reads it back.
#include "batch/BatchCheck.h"
#include "batch/CardList.h"
#include "batch/CardRecord.h"
#include "platform/Convert.h"
#include "support/CsvReader.h"
#include "support/FakeCodePages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace BatchCheck;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

CardList listOf(const std::vector<std::pair<const char *, const char *>> &rows)
{
    CardList list;
    for (const auto &r : rows)
        list.append(TCardList{U(r.first), QString(), U(r.second)});
    return list;
}

std::vector<std::tuple<int, unsigned, int>> check(const CardList &list, int start, int style)
{
    std::vector<std::tuple<int, unsigned, int>> r;
    for (const Finding &f : CheckRows(list, start, style, [](const QString &t) { return TryStrToInt64(t); }))
        r.emplace_back(f.row, f.problems, f.duplicateOf);
    return r;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(BatchCheck, FindsWhatTheRunWouldRefuseOrSpoil)
{
    FakeCodePages systemRuns936(936);
    const CardList list = listOf({
        {"1001", "张三"},
        {"12a", "李四"},                // not a number
        {"1048576", "王五"},            // above the largest card number
        {"1001", "赵六"},               // the number of row 0 again
        {"1005", "김철수"},             // no GB2312 for these
        {"1006", "欧阳一二三四五六七"}, // nine characters
        {"1007", "張國?"},              // traditional characters become simplified; a "?" of its own is no loss
        {"$FF", "A B"},                 // the run's own conversion takes hexadecimal
        {"", ""},                       // an empty card number is no number
        {"12a", "李四"},                // a second "12a": not a number and a duplicate
        {"1008", "欧阳一二三四五六"},   // eight characters: what the field takes
        {"1009", "张喆"},               // GBK has 喆, GB2312 does not
    });
    using T = std::tuple<int, unsigned, int>;
    const std::vector<T> numeric = {
        T{1, CardNoNotANumber, -1},
        T{2, CardNoTooLarge, -1},
        T{3, DuplicateCardNo, 0},
        T{4, NameNotGb2312, -1},
        T{5, NameTooLong, -1},
        T{8, CardNoNotANumber, -1},
        T{9, CardNoNotANumber | DuplicateCardNo, 1},
        T{11, NameNotGb2312, -1},
    };
    EXPECT_EQ(check(list, 0, 0), numeric);
    EXPECT_EQ(check(list, 0, 2), numeric);
    // The long style takes any card number.
    EXPECT_EQ(check(list, 0, 1),
              (std::vector<T>{T{3, DuplicateCardNo, 0}, T{4, NameNotGb2312, -1}, T{5, NameTooLong, -1},
                              T{9, DuplicateCardNo, 1}, T{11, NameNotGb2312, -1}}));
    // Rows before the start are not checked, but a number they hold is still a duplicate.
    EXPECT_EQ(check(list, 3, 1),
              (std::vector<T>{T{3, DuplicateCardNo, 0}, T{4, NameNotGb2312, -1}, T{5, NameTooLong, -1},
                              T{9, DuplicateCardNo, 1}, T{11, NameNotGb2312, -1}}));
    EXPECT_EQ(check(list, 10, 0), (std::vector<T>{T{11, NameNotGb2312, -1}}));
    EXPECT_TRUE(check(list, 12, 0).empty());
    EXPECT_TRUE(check(listOf({{"1", "甲"}, {"2", "乙"}}), 0, 0).empty());

    // A card number goes as text: more characters than the style holds would not reach the card.
    const CardList lengths =
        listOf({{"00001234", "甲"}, {"0123456", "乙"}, {"A2345678901234", "丙"}, {"A23456789012345", "丁"}});
    EXPECT_EQ(check(lengths, 0, 0), (std::vector<T>{T{0, CardNoTooLong, -1}, T{2, CardNoNotANumber | CardNoTooLong, -1},
                                                    T{3, CardNoNotANumber | CardNoTooLong, -1}}));
    EXPECT_EQ(check(lengths, 0, 1), (std::vector<T>{T{3, CardNoTooLong, -1}}));
}

// The numeric styles write a card number's value, so texts of the same value are the same card;
// the long style writes the text.
TEST(BatchCheck, DuplicatesAreTheSameNumberAsTheStyleWritesIt)
{
    FakeCodePages systemRuns936(936);
    const CardList list = listOf({{"123", "甲"},
                                  {"00123", "乙"},
                                  {"$7B", "丙"},
                                  {"0x7b", "丁"},
                                  {"+123", "戊"},
                                  {"124", "己"},
                                  {"x1", "庚"},
                                  {"x1", "辛"}});
    using T = std::tuple<int, unsigned, int>;
    const std::vector<T> numeric = {T{1, DuplicateCardNo, 0},   T{2, DuplicateCardNo, 0},
                                    T{3, DuplicateCardNo, 0},   T{4, DuplicateCardNo, 0},
                                    T{6, CardNoNotANumber, -1}, T{7, CardNoNotANumber | DuplicateCardNo, 6}};
    EXPECT_EQ(check(list, 0, 0), numeric);
    EXPECT_EQ(check(list, 0, 2), numeric);
    EXPECT_EQ(check(list, 0, 1), (std::vector<T>{T{7, DuplicateCardNo, 6}}));
    // A value issued from a row before the start is still a duplicate.
    EXPECT_EQ(check(list, 4, 0), (std::vector<T>{T{4, DuplicateCardNo, 0}, T{6, CardNoNotANumber, -1},
                                                 T{7, CardNoNotANumber | DuplicateCardNo, 6}}));
}

TEST(BatchCheck, NameFitsTheCardOnEveryConversionPath)
{
    // The system's own GB2312, GB2312 beside another code page, and no GB2312 at all (Big5 and
    // the pair table).
    FakeCodePages systems[] = {FakeCodePages(936), FakeCodePages(950), FakeCodePages(950, {936})};
    for (FakeCodePages &cp : systems) {
        setCodePages(&cp);
        SCOPED_TRACE(cp.systemCodePage());
        EXPECT_TRUE(NameFitsCard(U("张三")));
        EXPECT_TRUE(NameFitsCard(U("張三")));
        EXPECT_TRUE(NameFitsCard(U("Li ?")));
        EXPECT_TRUE(NameFitsCard(QString()));
        EXPECT_TRUE(NameFitsCard(U("阿依古丽·买买提")));
        EXPECT_FALSE(NameFitsCard(U("김철수")));
        EXPECT_FALSE(NameFitsCard(U("张😀")));
        // Characters of GBK that GB2312 lacks: a GBK pair where code page 936 is there, "?" or
        // two blanks (镕 is 鎔 in Big5, which has no GB2312 counterpart) on the table path.
        for (const char *name : {"朱镕基", "张喆", "王堃", "李瑄"})
            EXPECT_FALSE(NameFitsCard(U(name))) << name;
    }
    setCodePages(nullptr);
}

TEST(CardRecord, FieldsComeBackAsTheyWereAndNeverAsFormulas)
{
    struct Case {
        const char *text;
        const char *written; // the field as it stands in the line
        const char *readBack;
    };
    const Case cases[] = {
        {"张三", "张三", "张三"},
        {"", "", ""},
        {"张,三", "\"张,三\"", "张,三"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"a\r\nb", "\"a\r\nb\"", "a\r\nb"},
        {"=SUM(A1:A9)", "\"'=SUM(A1:A9)\"", "'=SUM(A1:A9)"},
        {"+1", "\"'+1\"", "'+1"},
        {"-5", "\"'-5\"", "'-5"},
        {"@cmd", "\"'@cmd\"", "'@cmd"},
        {"\t=1", "\"'\t=1\"", "'\t=1"},
        {"=\"x\",1", "\"'=\"\"x\"\",1\"", "'=\"x\",1"},
        {"1=1", "1=1", "1=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CardRecordFile::field(U(c.text)), U(c.written));
        const QByteArray line = CardRecordFile::lineBytes({U(c.text), U("next")});
        const CsvText back = ReadCsv(QString::fromUtf8(line));
        ASSERT_EQ(back.lines.size(), 1u);
        EXPECT_EQ(back.lines[0], QStringList({U(c.readBack), U("next")}));
    }
}

TEST(CardRecord, AppendsLinesWithOneMarkAndTitlesAndMendsACutLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("CardRecord.csv"));
    CardRecordFile file(path);
    CardRecordLine line;
    line.time = CardRecordTime();
    line.action = U("批量发卡");
    line.cardNo = U("1001");
    line.name = U("张,三");
    line.serialNo = U("1513914113");
    QString error;
    ASSERT_TRUE(file.append(line, &error)) << error.toStdString();
    line.cardNo = U("1002");
    ASSERT_TRUE(file.append(line, &error));

    QByteArray bytes = contents(path);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes.count("\xEF\xBB\xBF"), 1);
    CsvText csv = ReadCsv(QString::fromUtf8(bytes.mid(3)));
    ASSERT_EQ(csv.lines.size(), 3u);
    EXPECT_EQ(csv.lines[0], CardRecordFile::titles());
    EXPECT_EQ(csv.lines[2], CardRecordFile::fields(line));
    line.cardNo = U("1001");
    EXPECT_EQ(csv.lines[1], CardRecordFile::fields(line));
    EXPECT_EQ(csv.lines[1].size(), CardRecordFile::titles().size());
    // Local time with its offset from UTC, written out also where it is zero.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))
                    .match(csv.lines[1][0])
                    .hasMatch())
        << csv.lines[1][0].toStdString();
    const QDateTime time = QDateTime::fromString(csv.lines[1][0], Qt::ISODate);
    EXPECT_TRUE(time.isValid());
    EXPECT_EQ(time.offsetFromUtc(), QDateTime::currentDateTime().offsetFromUtc());

    // A line cut off in its middle (a kill while writing) stays, and the next starts on its own.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("2026-12-16T11:00:00+08:00,批量发卡,10");
    }
    line.cardNo = U("1003");
    ASSERT_TRUE(file.append(line, &error));
    bytes = contents(path);
    csv = ReadCsv(QString::fromUtf8(bytes.mid(3)));
    ASSERT_EQ(csv.lines.size(), 5u);
    EXPECT_EQ(csv.lines[3].size(), 3);
    EXPECT_EQ(csv.lines[4][2], U("1003"));
    EXPECT_EQ(bytes.count("\xEF\xBB\xBF"), 1);

    // The record moved away between two cards: the next line starts a new record at the path,
    // and the moved one keeps what it had.
    const QString moved = dir.filePath(QStringLiteral("moved.csv"));
    ASSERT_TRUE(QFile::rename(path, moved));
    line.cardNo = U("1004");
    ASSERT_TRUE(file.append(line, &error)) << error.toStdString();
    csv = ReadCsv(QString::fromUtf8(contents(path).mid(3)));
    ASSERT_EQ(csv.lines.size(), 2u);
    EXPECT_EQ(csv.lines[0], CardRecordFile::titles());
    EXPECT_EQ(csv.lines[1][2], U("1004"));
    EXPECT_EQ(ReadCsv(QString::fromUtf8(contents(moved).mid(3))).lines.size(), 5u);

    // A place that cannot take the file says why and creates nothing.
    CardRecordFile nowhere(dir.filePath(QStringLiteral("no such folder/CardRecord.csv")));
    error.clear();
    EXPECT_FALSE(nowhere.append(line, &error));
    EXPECT_FALSE(error.isEmpty());
}

// East of UTC is "+": the offset is the local time minus UTC, in the form ISO 8601 reads back.
TEST(CardRecord, TimeCarriesTheZonesOffsetWithItsSign)
{
    struct Case {
        const char *zone;
        int fallbackSeconds; // where the system has no zone database
        const char *expected;
    };
    const Case cases[] = {
        {"Asia/Shanghai", 8 * 3600, "2027-01-02T08:30:05+08:00"},
        {"Asia/Kolkata", 5 * 3600 + 1800, "2027-01-02T06:00:05+05:30"},
        {"America/New_York", -5 * 3600, "2027-01-01T19:30:05-05:00"},
        {"America/St_Johns", -(3 * 3600 + 1800), "2027-01-01T21:00:05-03:30"},
        {"UTC", 0, "2027-01-02T00:30:05+00:00"},
    };
    const QDateTime utc(QDate(2027, 1, 2), QTime(0, 30, 5), QTimeZone::utc());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        QTimeZone zone(QByteArray(c.zone));
        if (!zone.isValid())
            zone = QTimeZone(c.fallbackSeconds);
        const QString text = CardRecordTime(utc.toTimeZone(zone));
        EXPECT_EQ(text.toStdString(), c.expected);
        EXPECT_EQ(QDateTime::fromString(text, Qt::ISODate).toUTC(), utc);
    }
}

#ifdef Q_OS_UNIX
TEST(CardRecord, TimeOfNowIsInTheSystemsZone)
{
    if (!QTimeZone(QByteArray("Asia/Shanghai")).isValid() || !QTimeZone(QByteArray("America/New_York")).isValid())
        GTEST_SKIP() << "no zone database";
    const bool had = qEnvironmentVariableIsSet("TZ");
    const QByteArray saved = qgetenv("TZ");
    struct Case {
        const char *tz;
        QStringList offsets; // New York keeps summer time from March to November
    };
    for (const Case &c : {Case{"Asia/Shanghai", {QStringLiteral("+08:00")}},
                          Case{"America/New_York", {QStringLiteral("-05:00"), QStringLiteral("-04:00")}}}) {
        SCOPED_TRACE(c.tz);
        qputenv("TZ", c.tz);
        tzset();
        const QString text = CardRecordTime();
        EXPECT_TRUE(c.offsets.contains(text.right(6))) << text.toStdString();
    }
    if (had)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}
#endif
