/*
 * Runs the ini-style settings reader and writer against real files in a temporary folder. A test
 * usually plants raw bytes, builds a SettingsFile on that path, checks what it reads against a
 * default, writes, and then compares the bytes on disk. A second SettingsFile on the same path
 * shows that a value was stored and not just remembered by the first. Refused writes must throw
 * SettingsWriteError and leave both the file and the values read as they were. Unix builds also
 * check the file mode and a write cut short by a size limit.
 */
#include "settings/SettingsFile.h"

#include "cards/CodePage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <climits>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include "support/FileSizeLimit.h"
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const QString kDevice = QStringLiteral("Device");

// The framework builds a new fixture for each test, so every test has its own folder, deleted
// along with the fixture. No file can carry over from one test to the next.
class SettingsFileTest : public ::testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, which matters because path()
    // has no folder to point into when dir is invalid.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name = QStringLiteral("tl310.ini")) const { return dir.filePath(name); }

    // Opening with WriteOnly truncates, so loops can call this repeatedly on one name. The file is
    // not opened in text mode, so "\r\n" and zero bytes arrive on disk exactly as given.
    void put(const QByteArray &content, const QString &name = QStringLiteral("tl310.ini")) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }

    // The marker text keeps a file that cannot be opened distinct from an empty one.
    QByteArray contents(const QString &name = QStringLiteral("tl310.ini")) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // The file's lines without the blank ones, whose number the writer is free to change.
    QList<QByteArray> lines() const
    {
        // The split is at "\n" alone and the lines are stored untrimmed, so a "\r" left at a line
        // end would make a comparison fail.
        QList<QByteArray> out;
        for (const QByteArray &line : contents().split('\n'))
            if (!line.trimmed().isEmpty())
                out.append(line);
        return out;
    }

    // Hidden entries are included so that a leftover temporary file with a dot name is noticed
    // too.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
};

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndTheFirstWriteCreatesIt)
{
    SettingsFile settings(path());
    EXPECT_FALSE(settings.loadFailed());
    EXPECT_EQ(settings.ReadInteger(kDevice, "ComPort", 1), 1);
    EXPECT_EQ(settings.ReadString(kDevice, "BaudRate", "9600"), QStringLiteral("9600"));
    EXPECT_TRUE(settings.ReadBool(kDevice, "Group Check", true));
    EXPECT_FALSE(settings.ValueExists(kDevice, "Device Password"));
    EXPECT_FALSE(QFileInfo::exists(path())) << "reading must not create the file";

    settings.WriteInteger(kDevice, "ComPort", 5);
    // The comparison is with the exact bytes and not with lines(), so a new file may hold no blank
    // line or byte order mark.
    EXPECT_EQ(contents(), QByteArray("[Device]\nComPort=5\n"));
    EXPECT_EQ(settings.ReadInteger(kDevice, "ComPort", 1), 5);
}

TEST_F(SettingsFileTest, ReadsTheWindowsRules)
{
    // A number must use up the whole value apart from surrounding blanks: "  12  " is 12, but
    // "12a" falls back to the default. Decimal stops at the signed 32-bit range, so 2147483648,
    // one past the maximum, is refused. Hex is taken as a 32-bit pattern, which makes 0xFFFFFFFF
    // equal -1, while 0x100000000 needs a 33rd bit and is refused.
    put("[Device]\n"
        "Dec=42\nNeg=-15\nPlus=+7\nMin=-2147483648\nMax=2147483647\nBig=2147483648\n"
        "Hex=0x1F\nHexUpper=0XfF\nHexAllOnes=0xFFFFFFFF\nHexTooBig=0x100000000\nHexEmpty=0x\nDollar=$10\n"
        "Empty=\nWord=abc\nTrailing=12a\nPadded =  12  \n"
        "Device Password=\n"
        "BaudRate=9600\n"
        "Equals=a=b\n"
        "True=1\nFalse=0\nTwo=2\nNotBool=yes\n"
        "Dup=3\nDup=4\n"
        "[Other]\nDec=99\n");
    SettingsFile settings(path());
    ASSERT_FALSE(settings.loadFailed());

    struct IntCase {
        const char *key;
        int32_t value;
    };
    // No key in the file holds -7, so getting it back proves that the default was used.
    const int32_t def = -7;
    const IntCase ints[] = {
        {"Dec", 42},       {"Neg", -15},    {"Plus", 7},       {"Min", INT_MIN},   {"Max", INT_MAX},
        {"Big", def},      {"Hex", 31},     {"HexUpper", 255}, {"HexAllOnes", -1}, {"HexTooBig", def},
        {"HexEmpty", def}, {"Dollar", def}, {"Empty", def},    {"Word", def},      {"Trailing", def},
        {"Padded", 12},    {"Absent", def}, {"dec", 42}, // keys ignore case
        {"Dup", 3},                                      // the first of two, as Windows reads them
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(settings.ReadInteger(kDevice, c.key, def), c.value) << c.key;
    // The same key in two sections keeps two values, 99 and 42. Section names ignore case just as
    // keys do.
    EXPECT_EQ(settings.ReadInteger("Other", "Dec", def), 99);
    EXPECT_EQ(settings.ReadInteger("device", "Dec", def), 42);

    // Present but empty is a value, not an absent key.
    EXPECT_TRUE(settings.ValueExists(kDevice, "Device Password"));
    // The default is deliberately not empty, to show that it does not replace an empty value.
    EXPECT_EQ(settings.ReadString(kDevice, "Device Password", "3A5C7E91B2D4"), QString());
    EXPECT_EQ(settings.ReadString(kDevice, "BaudRate", "115200"), QStringLiteral("9600"));
    // Only the first equals sign separates key from value; later ones belong to the value.
    EXPECT_EQ(settings.ReadString(kDevice, "Equals", ""), QStringLiteral("a=b"));
    EXPECT_EQ(settings.ReadString(kDevice, "Absent", "dflt"), QStringLiteral("dflt"));

    EXPECT_TRUE(settings.ReadBool(kDevice, "True", false));
    EXPECT_FALSE(settings.ReadBool(kDevice, "False", true));
    // Any number other than zero counts as true.
    EXPECT_TRUE(settings.ReadBool(kDevice, "Two", false));
    // Text that is not a number gives the default, so it is read with both defaults; one alone
    // could not tell the fallback from a fixed answer.
    EXPECT_TRUE(settings.ReadBool(kDevice, "NotBool", true));
    EXPECT_FALSE(settings.ReadBool(kDevice, "NotBool", false));
    EXPECT_FALSE(settings.ReadBool(kDevice, "Absent", false));
}

TEST_F(SettingsFileTest, TextIsCutAt2047Characters)
{
    // Each x is one byte in the file and one character once decoded, so both readers must stop at
    // the same length.
    put("[Device]\nLong=" + QByteArray(3000, 'x') + "\n");
    SettingsFile settings(path());
    EXPECT_EQ(settings.ReadString(kDevice, "Long", ""), QString(2047, QLatin1Char('x')));
    EXPECT_EQ(settings.ReadString8(kDevice, "Long", ""), QByteArray(2047, 'x'));
}

TEST_F(SettingsFileTest, WritesValuesAsTheyAreReadBack)
{
    SettingsFile settings(path());
    settings.WriteInteger(kDevice, "ComPort", 3);
    settings.WriteString(kDevice, "BaudRate", "19200");
    settings.WriteString(kDevice, "Device Password", "");
    settings.WriteBool(kDevice, "Group Check", true);
    settings.WriteBool(kDevice, "Other Check", false);
    settings.WriteInteger(kDevice, "Block", -66);
    // The 8-bit pair of calls must pass these bytes through unconverted, in the file as well as in
    // the value read back.
    settings.WriteString8(kDevice, "Raw", "\xB2\xE2\xCA\xD4");
    EXPECT_THAT(lines(), ElementsAre("[Device]", "ComPort=3", "BaudRate=19200", "Device Password=", "Group Check=1",
                                     "Other Check=0", "Block=-66", "Raw=\xB2\xE2\xCA\xD4"));

    // A second object on the same file sees every write: each one reached the disk.
    SettingsFile again(path());
    EXPECT_EQ(again.ReadInteger(kDevice, "ComPort", 1), 3);
    EXPECT_EQ(again.ReadString(kDevice, "BaudRate", ""), QStringLiteral("19200"));
    EXPECT_TRUE(again.ValueExists(kDevice, "Device Password"));
    EXPECT_TRUE(again.ReadBool(kDevice, "Group Check", false));
    EXPECT_FALSE(again.ReadBool(kDevice, "Other Check", true));
    EXPECT_EQ(again.ReadInteger(kDevice, "Block", 2), -66);
    EXPECT_EQ(again.ReadString8(kDevice, "Raw", ""), QByteArray("\xB2\xE2\xCA\xD4"));

    // Rewriting a key changes its line in place.
    again.WriteInteger(kDevice, "ComPort", 16);
    // Index 0 is the section header, so ComPort is at 1. The count of 8, the header and seven
    // keys, shows that the rewrite added no second line.
    EXPECT_EQ(lines().at(1), QByteArray("ComPort=16"));
    EXPECT_EQ(lines().size(), 8);
}

TEST_F(SettingsFileTest, TextIsStoredInTheSystemCodePage)
{
    const QString name = QStringLiteral("发卡器");
    // The expected bytes come from the converter instead of a literal because the system code page
    // can differ between machines.
    const std::string local = codePages().fromWide(name.toStdU16String(), 0, '?');
    ASSERT_FALSE(local.empty());
    SettingsFile settings(path());
    settings.WriteString(kDevice, "Name", name);
    EXPECT_EQ(contents(), "[Device]\nName=" + QByteArray::fromStdString(local) + "\n");
    // This holds only where the code page has all three characters, since one replaced by "?"
    // could not be read back.
    EXPECT_EQ(SettingsFile(path()).ReadString(kDevice, "Name", ""), name);
}

TEST_F(SettingsFileTest, AWriteKeepsEverythingElseInTheFile)
{
    // "<<<END" opens a multi-line value in some ini dialects. Here it must stay plain text, or the
    // lines after it would be swallowed as part of the value.
    put("; settings of the card issuer tool\r\n"
        "[Other]\r\n"
        "Colour = blue\r\n"
        "; why the port is 3\r\n"
        "[Device]\r\n"
        "ComPort=3\r\n"
        "; kept for the old tool\r\n"
        "Legacy Key=abc\r\n"
        "Twice=1\r\n"
        "Twice=2\r\n"
        "Value=<<<END\r\n"
        "[Last]\r\n"
        "x=y\r\n"
        "; closing note\r\n"
        "# and another\r\n");
    SettingsFile settings(path());
    settings.WriteInteger(kDevice, "ComPort", 7);
    settings.WriteString(kDevice, "BaudRate", "9600");

    // Comments, order and both Twice lines survive, but the layout is normalised: "\r\n" becomes
    // "\n" and "Colour = blue" loses its blanks. The new BaudRate goes after the last key of its
    // own section, ahead of [Last].
    EXPECT_THAT(lines(),
                ElementsAre("; settings of the card issuer tool", "[Other]", "Colour=blue", "; why the port is 3",
                            "[Device]", "ComPort=7", "; kept for the old tool", "Legacy Key=abc", "Twice=1", "Twice=2",
                            "Value=<<<END", "BaudRate=9600", "[Last]", "x=y", "; closing note", "# and another"));

    SettingsFile again(path());
    EXPECT_EQ(again.ReadString("Other", "Colour", ""), QStringLiteral("blue"));
    EXPECT_EQ(again.ReadString(kDevice, "Legacy Key", ""), QStringLiteral("abc"));
    EXPECT_EQ(again.ReadString(kDevice, "Value", ""), QStringLiteral("<<<END"));
    EXPECT_EQ(again.ReadString("Last", "x", ""), QStringLiteral("y"));

    // Writing a duplicated key leaves one line with the new value where the first one was.
    again.WriteInteger(kDevice, "Twice", 9);
    // Twice=1 and Twice=2 collapse into Twice=9, so 16 lines become 15.
    EXPECT_THAT(lines(),
                ElementsAre("; settings of the card issuer tool", "[Other]", "Colour=blue", "; why the port is 3",
                            "[Device]", "ComPort=7", "; kept for the old tool", "Legacy Key=abc", "Twice=9",
                            "Value=<<<END", "BaudRate=9600", "[Last]", "x=y", "; closing note", "# and another"));
}

TEST_F(SettingsFileTest, CommentsAloneSurviveTheFirstWrite)
{
    put("; first\n; block\n\n; second block\n\n# third\n");
    SettingsFile settings(path());
    settings.WriteInteger(kDevice, "ComPort", 2);
    // The opening comment block stays on top, the new section follows it, and the later comments
    // move below the section.
    EXPECT_THAT(lines(), ElementsAre("; first", "; block", "[Device]", "ComPort=2", "; second block", "# third"));
    // Written once more, nothing doubles.
    SettingsFile(path()).WriteInteger(kDevice, "ComPort", 4);
    EXPECT_THAT(lines(), ElementsAre("; first", "; block", "[Device]", "ComPort=4", "; second block", "# third"));
}

TEST_F(SettingsFileTest, ByteOrderMarkIsReadAndKept)
{
    // If the mark were taken as part of the first line, the header would not be recognised and
    // ComPort would read as the default 1.
    put("\xEF\xBB\xBF[Device]\nComPort=3\n");
    SettingsFile settings(path());
    EXPECT_EQ(settings.ReadInteger(kDevice, "ComPort", 1), 3);
    settings.WriteInteger(kDevice, "ComPort", 4);
    EXPECT_TRUE(contents().startsWith("\xEF\xBB\xBF[Device]\n"));
    EXPECT_EQ(SettingsFile(path()).ReadInteger(kDevice, "ComPort", 1), 4);
}

// Files that are text but not settings: the defaults, and a write keeps what is there.
TEST_F(SettingsFileTest, TextGarbageReadsAsDefaults)
{
    const QByteArray cases[] = {
        QByteArray(200000, 'x'),                          // one huge line
        "ComPort=5\nBaudRate=4800\n",                     // no section
        "[Device\nComPort=5\n=3\n",                       // a broken section header
        "\x01\x02\xFF\xFE\x80[\x9F]==\n\t\t\r\r\n]]]]\n", // binary without zero bytes
        QByteArray(50000, '\n'),
    };
    for (const QByteArray &garbage : cases) {
        put(garbage);
        SettingsFile settings(path());
        // The trace shows the first bytes as hex because some cases are unprintable and others
        // very long.
        SCOPED_TRACE(garbage.left(20).toHex().constData());
        EXPECT_FALSE(settings.loadFailed());
        // The case without a section does contain ComPort=5, yet 1 is expected because that key
        // lies outside [Device].
        EXPECT_EQ(settings.ReadInteger(kDevice, "ComPort", 1), 1);
        EXPECT_EQ(settings.ReadString(kDevice, "BaudRate", "9600"), QStringLiteral("9600"));
        settings.WriteInteger(kDevice, "ComPort", 6);
        EXPECT_EQ(SettingsFile(path()).ReadInteger(kDevice, "ComPort", 1), 6);
    }
    // Keys before any section belong to no section and stay in the file.
    put("ComPort=5\n");
    SettingsFile(path()).WriteInteger(kDevice, "ComPort", 6);
    EXPECT_THAT(lines(), ElementsAre("ComPort=5", "[Device]", "ComPort=6"));
}

// Files that cannot be settings: the defaults, loadFailed(), and they are never written over.
TEST_F(SettingsFileTest, UnreadableFilesAreReportedAndNeverOverwritten)
{
    // The length has to be passed on explicitly, since a QByteArray built from a bare pointer
    // would stop at the first zero. One is subtracted for the literal's own closing zero.
    const char withZeros[] = "[Device]\nComPort=5\n\0\0\0\0BaudRate=4800\n";
    // The last case is one byte over 1 MiB; the 200000-byte line in the previous test still has to
    // load.
    const QByteArray cases[] = {
        QByteArray(withZeros, sizeof withZeros - 1),            // zero bytes end the text early
        QByteArray(4096, '\0'), QByteArray((1 << 20) + 1, 'x'), // far too large for ten keys
    };
    for (const QByteArray &content : cases) {
        put(content);
        SettingsFile settings(path());
        SCOPED_TRACE(content.size());
        EXPECT_TRUE(settings.loadFailed());
        EXPECT_THAT(settings.loadError().toStdString(), HasSubstr(QDir::toNativeSeparators(path()).toStdString()));
        EXPECT_EQ(settings.ReadInteger(kDevice, "ComPort", 1), 1);
        EXPECT_EQ(settings.ReadString(kDevice, "BaudRate", "9600"), QStringLiteral("9600"));
        try {
            settings.WriteInteger(kDevice, "ComPort", 1);
            // ADD_FAILURE does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "a file that was not read was written over";
        } catch (const SettingsWriteError &e) {
            EXPECT_THAT(e.what(), HasSubstr("无法写入设置文件"));
        }
        EXPECT_EQ(contents(), content);
    }

    // A folder where the file should be.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    // Unlike a missing file, which is a normal first start, a folder under this name counts as a
    // failed load and blocks writing.
    SettingsFile settings(path(QStringLiteral("folder.ini")));
    EXPECT_TRUE(settings.loadFailed());
    EXPECT_EQ(settings.ReadInteger(kDevice, "ComPort", 1), 1);
    EXPECT_THROW(settings.WriteInteger(kDevice, "ComPort", 1), SettingsWriteError);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("folder.ini"))).isDir());
}

// After the throw ComPort must read as the default 1 and not 5. If the object kept the refused
// value, its next successful write would put it on disk.
TEST_F(SettingsFileTest, AFailedWriteNamesTheFileAndChangesNothing)
{
    const QString missing = dir.filePath(QStringLiteral("no such folder/tl310.ini"));
    SettingsFile settings(missing);
    try {
        settings.WriteInteger(kDevice, "ComPort", 5);
        FAIL() << "the write into a missing folder succeeded";
    } catch (const SettingsWriteError &e) {
        EXPECT_THAT(e.what(), HasSubstr("无法写入设置文件"));
        EXPECT_THAT(e.what(), HasSubstr(QDir::toNativeSeparators(missing).toStdString()));
    }
    // What the object reads stays what is on the disk.
    EXPECT_EQ(settings.ReadInteger(kDevice, "ComPort", 1), 1);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(SettingsFileTest, ALineBreakCannotSmuggleInKeys)
{
    put("[Device]\nComPort=3\n");
    SettingsFile settings(path());
    // Written as it stands, this value would add a line of its own to the section, "ComPort=9".
    EXPECT_THROW(settings.WriteString(kDevice, "BaudRate", "9600\nComPort=9"), SettingsWriteError);
    // The length of 5 keeps the zero byte inside the value. The literal is split so that "\0" does
    // not join the two zeros after it into one octal escape.
    EXPECT_THROW(settings.WriteString8(kDevice, "BaudRate",
                                       QByteArray("96\0"
                                                  "00",
                                                  5)),
                 SettingsWriteError);
    // Key names are held to the same rule as values, and a lone "\r" counts as a line break.
    EXPECT_THROW(settings.WriteString(kDevice, "Baud\rRate", "9600"), SettingsWriteError);
    EXPECT_EQ(contents(), QByteArray("[Device]\nComPort=3\n"));
    EXPECT_FALSE(settings.ValueExists(kDevice, "BaudRate"));
}

#ifdef Q_OS_UNIX
// The mask removes the file type bits, leaving the permissions and the set-id and sticky bits. If
// stat fails, the zeroed struct yields 0, which cannot pass for 0600.
mode_t modeOf(const QString &file)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    return st.st_mode & 07777;
}

// The keys are in the file: only its owner may read it, from the moment it has its name.
TEST_F(SettingsFileTest, OnlyTheOwnerCanReadTheFile)
{
    SettingsFile created(path());
    created.WriteInteger(kDevice, "ComPort", 1);
    EXPECT_EQ(modeOf(path()), mode_t{0600});

    put("[Device]\nComPort=3\n", QStringLiteral("old.ini"));
    // The mode is widened explicitly because the umask may already have made the new file private,
    // and the write would then have nothing to narrow.
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("old.ini"))).constData(), 0644), 0);
    SettingsFile old(path(QStringLiteral("old.ini")));
    old.WriteInteger(kDevice, "ComPort", 4);
    EXPECT_EQ(modeOf(path(QStringLiteral("old.ini"))), mode_t{0600});
}

TEST_F(SettingsFileTest, AFullDiskLeavesTheOldFileWhole)
{
    const QByteArray old = "; operator's notes\n[Device]\nComPort=3\nBaudRate=9600\n";
    put(old);
    SettingsFile settings(path());
    // Listed before the failing write, so any temporary file it leaves shows up as a difference.
    const QStringList before = entries();

    // The outcome is only recorded while the size limit is in force and is checked after the
    // limit's scope has closed.
    bool threw = false;
    std::string message;
    {
        // The old text is longer than 16 bytes and so is its replacement, so the write has to fail
        // part of the way through.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        try {
            settings.WriteInteger(kDevice, "ComPort", 5);
        } catch (const SettingsWriteError &e) {
            threw = true;
            message = e.what();
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_THAT(message, HasSubstr(QDir::toNativeSeparators(path()).toStdString()));
    EXPECT_EQ(contents(), old);
    EXPECT_EQ(entries(), before) << "the half-written file was left behind";
    EXPECT_EQ(settings.ReadInteger(kDevice, "ComPort", 1), 3);

    // Once there is room again the next write goes through, without the refused value.
    settings.WriteString(kDevice, "BaudRate", "19200");
    EXPECT_THAT(lines(), ElementsAre("; operator's notes", "[Device]", "ComPort=3", "BaudRate=19200"));
}
#endif

TEST(SettingsFileNameFor, ReplacesTheExtensionBesideTheProgram)
{
    // Only what follows the last dot of the file name is replaced: "tl.310.exe" keeps "tl.310",
    // and the dot in the folder "tl.d" does not count, so "tl310" there simply gains ".ini".
    struct Case {
        const char *program;
        const char *settings;
    };
    const Case cases[] = {
        {"/opt/tl/TL310.exe", "/opt/tl/TL310.ini"},
        {"/opt/tl/tl310", "/opt/tl/tl310.ini"},
        {"/opt/tl.d/tl310", "/opt/tl.d/tl310.ini"},
        {"/opt/tl/tl.310.exe", "/opt/tl/tl.310.ini"},
        {"tl310", "tl310.ini"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SettingsFileNameFor(c.program), QString::fromUtf8(c.settings)) << c.program;
}

} // namespace
