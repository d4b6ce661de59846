/*
 * Pins down how a daily note is found and created: where its folder, format and template come
 * from, how a moment becomes a file URL and a URL becomes a date again, and how a template is
 * expanded into a new note. Tests based on the fixture get a fresh vault one level below a scratch
 * folder, so a path that climbs out with ".." lands where it can be checked. Settings flow from
 * preferences or the JSON file through source() into a Source, which the URL, date, template and
 * creation functions then take. Refused paths are observed through captured log warnings, held in
 * static storage shared by the tests and therefore cleared before use.
 */
#include "index/DailyNoteResolver.h"
#include "index/NoteNamer.h"

#include "platform/FileUrl.h"
#include "platform/Preferences.h"
#include "support/TempVault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>

// Readable failure messages for Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace zembra;
using Source = DailyNoteResolver::Source;
using Origin = DailyNoteResolver::Source::Origin;

namespace {

// Wednesday 5 March 2025, 09:41 in the tests' zone (Europe/Berlin).
const QDateTime moment(QDate(2025, 3, 5), QTime(9, 41, 7));

// Collects the warnings of the resolver's log category while it lives.
class RefusalLog {
public:
    // Message handlers are process-wide, so the previous one is kept and put back by the
    // destructor. While the object lives, messages of other categories or levels are dropped, not
    // passed on.
    RefusalLog() { m_previous = qInstallMessageHandler(&RefusalLog::handler); }
    ~RefusalLog() { qInstallMessageHandler(m_previous); }
    static QStringList warnings()
    {
        // The returned list is a copy made under the lock, so callers can inspect it while further
        // messages arrive.
        QMutexLocker lock(&mutex());
        return messages();
    }

private:
    // Must be static because Qt takes a plain function pointer; with no object to reach, the
    // messages have to live in static storage.
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // Wrapping the literal in QLatin1String compares the text of the category; two bare char
        // pointers would compare addresses.
        if (type == QtWarningMsg && context.category == QLatin1String("zembra.DailyNoteResolver")) {
            QMutexLocker lock(&mutex());
            messages().append(message);
        }
    }
    static QMutex& mutex()
    {
        // A function-local static is built on first use and its initialisation is thread-safe, so
        // the handler can run on whichever thread logs first.
        static QMutex m;
        return m;
    }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    QtMessageHandler m_previous = nullptr;

public:
    static void clear()
    {
        QMutexLocker lock(&mutex());
        messages().clear();
    }
};

// A vault folder inside a scratch folder, so that "outside the vault" is still a place the test can inspect.
class DailyNotes : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the log capture is already installed. The clear
    // is needed because the message list is static and outlives the fixture object of the previous
    // test.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.mkdir(QStringLiteral("vault")));
        m_vault.id = QStringLiteral("V1");
        m_vault.name = QStringLiteral("vault");
        m_vault.path = fileUrl(m_root.filePath(QStringLiteral("vault")));
        RefusalLog::clear();
    }

    // The result is relative to the scratch folder, as the TempVault helpers expect. Absolute
    // paths are built from m_vault.path instead.
    QString inVault(const QString& relative) const { return QStringLiteral("vault/") + relative; }
    void writeConfig(const QByteArray& json) const
    {
        m_root.write(inVault(QStringLiteral(".obsidian/daily-notes.json")), json);
    }
    void writeVaultFile(const QString& relative, const QString& text) const
    {
        m_root.writeText(inVault(relative), text);
    }
    // A file outside the vault comes back with a leading "../", so comparing the result also
    // proves that the file lies inside.
    QString relative(const QUrl& url) const
    {
        return QDir(m_vault.path.toLocalFile()).relativeFilePath(url.toLocalFile());
    }
    // Drops the success flag; the test of an unwritable preferences file checks that flag on its
    // own.
    void setOverride(const std::optional<QString>& folder, const std::optional<QString>& format)
    {
        DailyNoteResolver::setOverride(m_vault, m_preferences, folder, format);
    }

    test::TempVault m_root;
    Vault m_vault;
    Preferences m_preferences;
    // Declared last, so it is destroyed first and the previous message handler is back before the
    // scratch folder is torn down.
    RefusalLog m_log;
};

TEST_F(DailyNotes, SourceFollowsOverrideThenConfigThenFallback)
{
    // With neither override nor configuration, the fallback uses lower-case tokens. They survive
    // the token conversion unchanged, so it can share the path of the configured formats.
    EXPECT_EQ(DailyNoteResolver::source(m_vault, m_preferences),
        (Source { QString(), QStringLiteral("yyyy-MM-dd"), std::nullopt, Origin::Fallback }));

    // The unknown key "x" is ignored, and the template setting loses its surrounding blanks and
    // line break.
    writeConfig(R"({"folder": "Daily", "format": "DD.MM.YYYY", "template": "  Templates/Daily \n", "x": 1})");
    const Source config { QStringLiteral("Daily"), QStringLiteral("DD.MM.YYYY"), QStringLiteral("Templates/Daily"),
        Origin::ObsidianConfig };
    EXPECT_EQ(DailyNoteResolver::source(m_vault, m_preferences), config);

    // An override with an empty format, or with only one key, is ignored as a whole.
    setOverride(QStringLiteral("Journal"), QString());
    EXPECT_EQ(DailyNoteResolver::source(m_vault, m_preferences), config);
    // Passing no folder must erase the "Journal" stored by the call before. If it stayed, it would
    // pair with this format into a complete override and the configuration would no longer win.
    setOverride(std::nullopt, QStringLiteral("YYYY-MM-DD"));
    EXPECT_EQ(DailyNoteResolver::source(m_vault, m_preferences), config);

    // A full override keeps the configuration's template; its empty folder means the vault root.
    setOverride(QString(), QStringLiteral("YYYY-MM-DD"));
    EXPECT_EQ(DailyNoteResolver::source(m_vault, m_preferences),
        (Source { QString(), QStringLiteral("YYYY-MM-DD"), QStringLiteral("Templates/Daily"), Origin::AppOverride }));
    // The preference key contains the vault's id, V1, not its name or path, which keeps the
    // overrides of different vaults apart.
    EXPECT_EQ(m_preferences.string(QStringLiteral("zmb.vault.V1.zmbDailyNoteFormat")), QStringLiteral("YYYY-MM-DD"));

    setOverride(std::nullopt, std::nullopt);
    EXPECT_FALSE(m_preferences.contains(QStringLiteral("zmb.vault.V1.zmbDailyNoteFolder")));
    EXPECT_EQ(DailyNoteResolver::source(m_vault, m_preferences), config);
    // An incomplete override is skipped silently; warnings are kept for paths that leave the
    // vault.
    EXPECT_TRUE(RefusalLog::warnings().isEmpty());
}

TEST(DailyNoteOverride, AnOverrideThatCannotBeWrittenSaysSoAndChangesNothing)
{
    test::TempVault dir;
    // A regular file occupies the name that the preferences path needs as a folder, so saving
    // below it has to fail.
    dir.write(QStringLiteral("config"), "a regular file, not a folder");
    Preferences prefs(dir.filePath(QStringLiteral("config/preferences.json")));
    const Vault vault { QStringLiteral("V1"), QStringLiteral("Vault"), fileUrl(dir.path()) };
    EXPECT_FALSE(DailyNoteResolver::setOverride(vault, prefs, QStringLiteral("Daily"), QStringLiteral("YYYY")));
    // After the failed save neither key may remain in memory, or the running program would use an
    // override that is gone at the next start.
    EXPECT_FALSE(prefs.contains(DailyNoteResolver::folderOverrideKey(vault)));
    EXPECT_FALSE(prefs.contains(DailyNoteResolver::formatOverrideKey(vault)));
    // Preferences built without a path can be set without a file, so the same call succeeds here.
    Preferences memory;
    EXPECT_TRUE(DailyNoteResolver::setOverride(vault, memory, QStringLiteral("Daily"), QStringLiteral("YYYY")));
    EXPECT_TRUE(DailyNoteResolver::setOverride(vault, memory, std::nullopt, std::nullopt));
    // Clearing removes the keys instead of storing empty values. An empty folder is a valid
    // override meaning the vault root, so the two states must differ.
    EXPECT_TRUE(memory.keys().isEmpty());
}

TEST_F(DailyNotes, ConfigFileKeysDefaultsAndUnreadableFiles)
{
    struct Row {
        QByteArray json;
        std::optional<DailyNotesConfig> expected;
    };
    // A missing or wrongly typed format becomes YYYY-MM-DD, but an explicit empty string stays
    // empty. A folder of the wrong type becomes empty, a blank template counts as none, and the
    // blanks in " D " are kept at this stage. Valid JSON that is not an object is rejected just
    // like broken JSON.
    const QList<Row> rows {
        { "{}", DailyNotesConfig { QString(), QStringLiteral("YYYY-MM-DD"), std::nullopt } },
        { R"({"format": ""})", DailyNotesConfig { QString(), QString(), std::nullopt } },
        { R"({"folder": 3, "format": null, "template": "   "})",
            DailyNotesConfig { QString(), QStringLiteral("YYYY-MM-DD"), std::nullopt } },
        { R"({"folder": " D ", "format": "YYYY", "template": "T"})",
            DailyNotesConfig { QStringLiteral(" D "), QStringLiteral("YYYY"), QStringLiteral("T") } },
        { "[1, 2]", std::nullopt },
        { "{ not json", std::nullopt },
    };
    // Checked before the loop writes the first file, so this is the case of a vault without a
    // configuration.
    EXPECT_EQ(DailyNoteResolver::readDailyNotesConfig(m_vault), std::nullopt);
    for (const Row& row : rows) {
        writeConfig(row.json);
        EXPECT_EQ(DailyNoteResolver::readDailyNotesConfig(m_vault), row.expected) << row.json.toStdString();
    }
}

TEST(DailyNoteFormat, MomentTokensBecomeIcuTokens)
{
    // Upper-case D runs become day tokens and lower-case d runs become weekday tokens. The DDDD
    // row guards against a second pass: its result dddd must not be converted again to EEEE. Do
    // loses its ordinal ending and becomes a plain d.
    const QList<std::pair<QString, QString>> rows {
        { QStringLiteral("DD.MM.YYYY"), QStringLiteral("dd.MM.yyyy") },
        { QStringLiteral("dddd, YYYY-MM-DD"), QStringLiteral("EEEE, yyyy-MM-dd") },
        { QStringLiteral("ddd YY"), QStringLiteral("EEE yy") },
        { QStringLiteral("DDDD"), QStringLiteral("dddd") },
        { QStringLiteral("MMMM Do"), QStringLiteral("MMMM d") },
        { QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-dd HH:mm") },
    };
    // The binding named moment hides the constant of that name inside the loop; here it is the
    // format string being converted.
    for (const auto& [moment, icu] : rows)
        EXPECT_EQ(DailyNoteResolver::icuFormat(moment), icu) << moment.toStdString();
}

TEST_F(DailyNotes, NoteUrlsForFormatTokensFoldersAndTimes)
{
    struct Row {
        QString folder;
        QString format;
        QDateTime moment;
        QString expected;
    };
    // Half past midnight local time, given as a UTC instant: the name follows the local day.
    const QDateTime lateUtc = QDateTime(QDate(2025, 3, 5), QTime(0, 30)).toUTC();
    // Berlin is one hour ahead of UTC on this date, so lateUtc is 23:30 on 4 March in UTC and
    // would give 2025-03-04 if it were formatted without conversion. Slashes in a format create
    // subfolders, and empty segments vanish: "/YYYY//MM/" yields 2025/03.md, with the last segment
    // as the file name. The folder is trimmed here, unlike in the configuration reader.
    const QList<Row> rows {
        { QString(), QStringLiteral("yyyy-MM-dd"), moment, QStringLiteral("2025-03-05.md") },
        { QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"), moment, QStringLiteral("Daily/2025-03-05.md") },
        { QStringLiteral("Daily"), QStringLiteral("YYYY/MM/YYYY-MM-DD"), moment,
            QStringLiteral("Daily/2025/03/2025-03-05.md") },
        { QStringLiteral(" Journal/Days \n"), QStringLiteral("dddd, Do MMMM YY"), moment,
            QStringLiteral("Journal/Days/Wednesday, 5 March 25.md") },
        { QString(), QStringLiteral("ddd DD.MM.YYYY"), moment, QStringLiteral("Wed 05.03.2025.md") },
        { QString(), QStringLiteral("YYYY-MM-DD HHmm"), moment, QStringLiteral("2025-03-05 0941.md") },
        { QString(), QStringLiteral("/YYYY//MM/"), moment, QStringLiteral("2025/03.md") },
        { QString(), QStringLiteral("YYYY-MM-DD"), lateUtc, QStringLiteral("2025-03-05.md") },
    };
    for (const Row& row : rows) {
        const Source source { row.folder, row.format, std::nullopt, Origin::ObsidianConfig };
        // Comparing vault-relative paths keeps the random location of the scratch folder out of
        // the expected values.
        EXPECT_EQ(relative(DailyNoteResolver::noteURL(m_vault, source, row.moment)), row.expected)
            << row.format.toStdString();
    }
}

TEST_F(DailyNotes, OnlyTheCanonicalNameOfADayIsADailyNote)
{
    struct Row {
        QString folder;
        QString format;
        QString file; // relative to the vault
        std::optional<QDate> expected;
    };
    const QDate day(2025, 3, 5);
    // A name counts only if it is exactly what the format produces for that day. 2025-3-5 lacks
    // the padding, and "Monday 05 Mar 2025" names a real date with the wrong weekday, since that
    // day was a Wednesday. Folder and extension are case-sensitive, and the right name in the
    // wrong folder fails. With a time in the format, 2350 is accepted and only the day is
    // returned.
    const QList<Row> rows {
        { QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"), QStringLiteral("Daily/2025-03-05.md"), day },
        { QStringLiteral(" /Daily/ "), QStringLiteral("YYYY-MM-DD"), QStringLiteral("Daily/2025-03-05.md"), day },
        { QString(), QStringLiteral("YYYY/MM/YYYY-MM-DD"), QStringLiteral("2025/03/2025-03-05.md"), day },
        { QString(), QStringLiteral("dddd DD MMM YYYY"), QStringLiteral("Wednesday 05 Mar 2025.md"), day },
        { QString(), QStringLiteral("YYYY-MM-DD HHmm"), QStringLiteral("2025-03-05 2350.md"), day },
        { QString(), QStringLiteral("YYYY-MM-DD"), QStringLiteral("2025-3-5.md"), std::nullopt },
        { QString(), QStringLiteral("YYYY-MM-DD"), QStringLiteral("2025-03-05 copy.md"), std::nullopt },
        { QString(), QStringLiteral("YYYY-MM-DD"), QStringLiteral("2025-03-05.txt"), std::nullopt },
        { QString(), QStringLiteral("dddd DD MMM YYYY"), QStringLiteral("Monday 05 Mar 2025.md"), std::nullopt },
        { QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"), QStringLiteral("daily/2025-03-05.md"), std::nullopt },
        { QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"), QStringLiteral("Daily/2025-03-05.MD"), std::nullopt },
        { QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"), QStringLiteral("2025-03-05.md"), std::nullopt },
        { QString(), QStringLiteral("YYYY-MM-DD"), QStringLiteral("../2025-03-05.md"), std::nullopt },
    };
    for (const Row& row : rows) {
        const Source source { row.folder, row.format, std::nullopt, Origin::ObsidianConfig };
        // None of these files is created, so the answer has to come from the path alone. The "../"
        // row names a place beside the vault.
        const QUrl file = fileUrl(m_vault.path.toLocalFile() + u'/' + row.file);
        EXPECT_EQ(DailyNoteResolver::noteDate(file, m_vault, source), row.expected) << row.file.toStdString();
        // The yes-or-no form must agree with noteDate on each row, otherwise a file could count as
        // a daily note without having a day.
        EXPECT_EQ(DailyNoteResolver::isDailyNote(file, m_vault, source), row.expected.has_value());
    }
}

TEST_F(DailyNotes, EnsureNoteCreatesFoldersAndExpandsTheTemplate)
{
    // The template is named without its extension, while the file written below is
    // Templates/Daily.md.
    writeConfig(R"({"folder": "Daily", "format": "YYYY/MM/YYYY-MM-DD", "template": "Templates/Daily"})");
    writeVaultFile(QStringLiteral("Templates/Daily.md"),
        QStringLiteral("# {{title}} ({{date:dddd}})\n{{Date}} {{DATE}} {{ time }} {{time:HH.mm.ss}}\n"
                       "<{{date: YYYY }}> {{yesterday}} {{tomorrow}}\n"
                       "{{title:upper}} {{yesterday:YYYY}} {{tomorrow:X}} {{unknown}}\n"));

    const std::optional<QUrl> url = DailyNoteResolver::ensureNote(m_vault, m_preferences, moment);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(relative(*url), QStringLiteral("Daily/2025/03/2025-03-05.md"));
    // The title is only the last path segment, 2025-03-05, whereas yesterday and tomorrow keep the
    // subfolders of the format: 2025/03/2025-03-04, without the Daily folder or the extension.
    // Placeholder names ignore case and surrounding blanks, but blanks inside a date format are
    // kept, giving "< 2025 >". Placeholders that are unknown, or carry an argument they don't
    // accept, stay in the text as written.
    EXPECT_EQ(m_root.read(inVault(QStringLiteral("Daily/2025/03/2025-03-05.md"))),
        QByteArray("# 2025-03-05 (Wednesday)\n2025-03-05 2025-03-05 09:41 09.41.07\n"
                   "< 2025 > 2025/03/2025-03-04 2025/03/2025-03-06\n"
                   "{{title:upper}} {{yesterday:YYYY}} {{tomorrow:X}} {{unknown}}\n"));

    // An existing note is returned untouched, byte for byte.
    const QByteArray edited("edited by hand\r\n\xEF\xBB\xBF");
    // The CRLF ending and the trailing byte order mark make a rewrite with normalised text visible
    // in the comparison.
    m_root.write(inVault(QStringLiteral("Daily/2025/03/2025-03-05.md")), edited);
    EXPECT_EQ(DailyNoteResolver::ensureNote(m_vault, m_preferences, moment), url);
    EXPECT_EQ(m_root.read(inVault(QStringLiteral("Daily/2025/03/2025-03-05.md"))), edited);
    EXPECT_TRUE(RefusalLog::warnings().isEmpty());
}

TEST_F(DailyNotes, TemplatePathsAndTemplaterTemplates)
{
    struct Row {
        QString setting;
        QString file; // where the template is written
        QString content;
        std::optional<QString> expected;
    };
    // A setting without an extension gets .md, while one ending in .md or .txt is used as it
    // stands. The "T/Missing" row writes a different file, so its lookup finds nothing. One
    // Templater tag rejects the whole template, including the {{date}} beside it.
    const QList<Row> rows {
        { QStringLiteral("T/Plain"), QStringLiteral("T/Plain.md"), QStringLiteral("a {{title}}"),
            QStringLiteral("a N") },
        { QStringLiteral("T/Named.md"), QStringLiteral("T/Named.md"), QStringLiteral("b"), QStringLiteral("b") },
        { QStringLiteral("T/Raw.txt"), QStringLiteral("T/Raw.txt"), QStringLiteral("c"), QStringLiteral("c") },
        { QStringLiteral("T/Missing"), QStringLiteral("T/Other.md"), QStringLiteral("d"), std::nullopt },
        { QStringLiteral("T/Templater"), QStringLiteral("T/Templater.md"),
            QStringLiteral("x <% tp.date.now() %> {{date}}"), std::nullopt },
    };
    for (const Row& row : rows) {
        writeVaultFile(row.file, row.content);
        const Source source { QString(), QStringLiteral("YYYY-MM-DD"), row.setting, Origin::ObsidianConfig };
        // The title is passed in, so {{title}} becomes "N" here and is not derived from the
        // format.
        EXPECT_EQ(DailyNoteResolver::templateContent(m_vault, source, moment, QStringLiteral("N")), row.expected)
            << row.setting.toStdString();
    }

    // A Templater template gives an empty note.
    const Source templater { QString(), QStringLiteral("YYYY-MM-DD"), QStringLiteral("T/Templater"),
        Origin::ObsidianConfig };
    // Relies on T/Templater.md, which the last row of the loop left in the vault.
    ASSERT_TRUE(DailyNoteResolver::ensureNote(m_vault, templater, moment).has_value());
    // Existence is checked separately, so the empty content below can't be mistaken for an absent
    // note.
    EXPECT_TRUE(QFileInfo::exists(m_vault.path.toLocalFile() + QStringLiteral("/2025-03-05.md")));
    EXPECT_EQ(m_root.read(inVault(QStringLiteral("2025-03-05.md"))), QByteArray());
}

// Folders, formats and templates that lead out of the vault are refused, logged, and the next source is taken.
TEST_F(DailyNotes, PathsLeadingOutsideTheVaultAreRefused)
{
    struct Row {
        const char* name;
        QByteArray config; // empty = no configuration file
        std::optional<QString> overrideFolder;
        std::optional<QString> overrideFormat;
        Source expected;
        bool refused;
    };
    const Source fallback { QString(), QStringLiteral("yyyy-MM-dd"), std::nullopt, Origin::Fallback };
    const Source goodConfig { QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"), std::nullopt,
        Origin::ObsidianConfig };
    // Folder and format are judged together: "Daily" with "../../YYYY-MM-DD" climbs one level
    // above the vault. A bad folder or format discards its whole source, but a bad template is
    // dropped alone and the rest of the configuration stays. "A/../Daily" passes because it ends
    // up inside, and it is returned as written, not normalised.
    const QList<Row> rows {
        { "config folder", R"({"folder": "../outside"})", {}, {}, fallback, true },
        { "config folder nested", R"({"folder": "Daily/../../outside"})", {}, {}, fallback, true },
        { "config format", R"({"folder": "Daily", "format": "../../YYYY-MM-DD"})", {}, {}, fallback, true },
        { "config template", R"({"folder": "Daily", "template": "../secret"})", {}, {}, goodConfig, true },
        { "override folder", R"({"folder": "Daily"})", QStringLiteral("../.."), QStringLiteral("YYYY-MM-DD"),
            goodConfig, true },
        { "override format", R"({"folder": "Daily"})", QString(), QStringLiteral("../YYYY-MM-DD"), goodConfig, true },
        { "override without config", "", QStringLiteral("../x"), QStringLiteral("YYYY-MM-DD"), fallback, true },
        { "inside after dot-dot", R"({"folder": "A/../Daily"})", {}, {},
            Source { QStringLiteral("A/../Daily"), QStringLiteral("YYYY-MM-DD"), std::nullopt, Origin::ObsidianConfig },
            false },
        { "absolute folder stays below the vault", R"({"folder": "/Daily"})", {}, {},
            Source { QStringLiteral("/Daily"), QStringLiteral("YYYY-MM-DD"), std::nullopt, Origin::ObsidianConfig },
            false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RefusalLog::clear();
        // The configuration of the previous row would otherwise still be there for the row that
        // has none.
        QFile::remove(m_vault.path.toLocalFile() + QStringLiteral("/.obsidian/daily-notes.json"));
        if (!row.config.isEmpty())
            writeConfig(row.config);
        // Rows without an override pass two empty optionals, which also clears what the previous
        // row stored.
        setOverride(row.overrideFolder, row.overrideFormat);
        EXPECT_EQ(DailyNoteResolver::source(m_vault, m_preferences), row.expected);
        // Storing the override and resolving the source may log only one warning between them for
        // a refused row, and none for an accepted one.
        EXPECT_EQ(RefusalLog::warnings().size(), row.refused ? 1 : 0)
            << RefusalLog::warnings().join(u'\n').toStdString();
    }
}

TEST_F(DailyNotes, HandBuiltSourcesNeverWriteOrReadOutsideTheVault)
{
    // Lies beside the vault, exactly where "../secret" points once .md is added. A template read
    // from there would put its text into the note.
    m_root.writeText(QStringLiteral("secret.md"), QStringLiteral("outside {{date}}"));

    // Built by hand, this Source never went through source(), so ensureNote has to repeat the
    // check itself.
    const Source outsideFolder { QStringLiteral("../escaped"), QStringLiteral("YYYY-MM-DD"), std::nullopt,
        Origin::AppOverride };
    EXPECT_EQ(DailyNoteResolver::ensureNote(m_vault, outsideFolder, moment), std::nullopt);
    // The refusal must come before any folder is created, not just before the note is written.
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath(QStringLiteral("escaped"))));
    EXPECT_EQ(RefusalLog::warnings().size(), 1);

    const Source outsideTemplate { QString(), QStringLiteral("YYYY-MM-DD"), QStringLiteral("../secret"),
        Origin::ObsidianConfig };
    EXPECT_EQ(DailyNoteResolver::templateContent(m_vault, outsideTemplate, moment, QStringLiteral("t")), std::nullopt);
    // A refused template doesn't stop the note: it is created empty, as with a Templater template.
    const std::optional<QUrl> url = DailyNoteResolver::ensureNote(m_vault, outsideTemplate, moment);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(m_root.read(inVault(QStringLiteral("2025-03-05.md"))), QByteArray());
    // One warning came from the refused folder, one from the direct templateContent call and one
    // from ensureNote refusing the template again.
    EXPECT_EQ(RefusalLog::warnings().size(), 3);
}

// A daily folder that is a symbolic link inside the vault is inside by the lexical test and keeps working.
TEST_F(DailyNotes, SymlinkedDailyFolderKeepsWorking)
{
    ASSERT_TRUE(m_root.mkdir(QStringLiteral("synced-journal")));
    // QFile::link takes the target first and the name of the link second. The target lies outside
    // the vault, so a check on resolved paths would refuse this folder.
    ASSERT_TRUE(QFile::link(
        m_root.filePath(QStringLiteral("synced-journal")), m_vault.path.toLocalFile() + QStringLiteral("/Journal")));
    writeConfig(R"({"folder": "Journal", "format": "YYYY-MM-DD"})");

    const Source source = DailyNoteResolver::source(m_vault, m_preferences);
    EXPECT_EQ(source.origin, Origin::ObsidianConfig);
    const std::optional<QUrl> url = DailyNoteResolver::ensureNote(m_vault, source, moment);
    ASSERT_TRUE(url.has_value());
    // Looks through the real folder, proving that the note was written to the link's target.
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath(QStringLiteral("synced-journal/2025-03-05.md"))));
    // The returned URL must lead back to its day, so it has to keep the path through the link.
    EXPECT_EQ(DailyNoteResolver::noteDate(*url, m_vault, source), QDate(2025, 3, 5));
    EXPECT_TRUE(RefusalLog::warnings().isEmpty());
}

TEST_F(DailyNotes, NewNotesNeverReplaceAnExistingEntry)
{
    const QString dir = m_vault.path.toLocalFile();
    EXPECT_TRUE(DailyNoteResolver::writeNewNote(fileUrl(dir + QStringLiteral("/new.md")), QStringLiteral("é\n")));
    // The text is stored as UTF-8 without a byte order mark, é being C3 A9, and the line feed is
    // left alone.
    EXPECT_EQ(m_root.read(inVault(QStringLiteral("new.md"))), QByteArray("\xC3\xA9\n"));
    EXPECT_FALSE(DailyNoteResolver::writeNewNote(fileUrl(dir + QStringLiteral("/new.md")), QStringLiteral("other")));
    EXPECT_EQ(m_root.read(inVault(QStringLiteral("new.md"))), QByteArray("\xC3\xA9\n"));

    // A dangling link is an existing entry too: its target is not created.
    ASSERT_TRUE(QFile::link(m_root.filePath(QStringLiteral("target.md")), dir + QStringLiteral("/2025-03-05.md")));
    // QFileInfo::exists follows links and reports false for a dangling one, so it can't tell that
    // the name is taken. Opening the path for ordinary writing would create target.md through the
    // link.
    EXPECT_FALSE(DailyNoteResolver::writeNewNote(fileUrl(dir + QStringLiteral("/2025-03-05.md")), QStringLiteral("x")));
    const Source source { QString(), QStringLiteral("YYYY-MM-DD"), std::nullopt, Origin::Fallback };
    // The link occupies the note's name, so ensureNote returns the URL as it does for an existing
    // note and writes nothing.
    EXPECT_TRUE(DailyNoteResolver::ensureNote(m_vault, source, moment).has_value());
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath(QStringLiteral("target.md"))));
}

TEST(DailyNoteLabel, TodayYesterdayOrAShortLocalDate)
{
    const QDate reference(2025, 3, 5);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(dailyNoteLabel(reference, reference, english), QStringLiteral("Today's note"));
    // The wording for today and yesterday stays English even with a German locale; only the short
    // date follows the locale.
    EXPECT_EQ(dailyNoteLabel(QDate(2025, 3, 4), reference, german), QStringLiteral("Yesterday's note"));
    // Yesterday is found by calendar arithmetic, so it also holds across the turn of the year.
    EXPECT_EQ(dailyNoteLabel(QDate(2024, 12, 31), QDate(2025, 1, 1), english), QStringLiteral("Yesterday's note"));
    // Tomorrow has no wording of its own and gets the short date, like other days.
    EXPECT_EQ(dailyNoteLabel(QDate(2025, 3, 6), reference, english), QStringLiteral("Thu, Mar 6"));
    EXPECT_EQ(dailyNoteLabel(QDate(2025, 3, 3), reference, english), QStringLiteral("Mon, Mar 3"));
    EXPECT_EQ(dailyNoteLabel(QDate(2025, 3, 3), reference, german), QStringLiteral("Mo., 3. März"));
}

TEST_F(DailyNotes, NoteNamerTitlesDailyNotesByTheirDay)
{
    const Source source { QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"), std::nullopt, Origin::ObsidianConfig };
    // Holds the vault and the source needed to recognise a daily note; the moment passed to title
    // decides which day is today.
    const NoteNamer namer { m_vault, source };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto file = [&](const char* relativePath) {
        return fileUrl(m_vault.path.toLocalFile() + u'/' + QLatin1String(relativePath));
    };
    EXPECT_EQ(namer.title(file("Daily/2025-03-05.md"), moment, english), QStringLiteral("Today's note"));
    EXPECT_EQ(namer.title(file("Daily/2025-03-04.md"), moment, english), QStringLiteral("Yesterday's note"));
    EXPECT_EQ(namer.title(file("Daily/2025-02-28.md"), moment, english), QStringLiteral("Fri, Feb 28"));
    // A file that is no daily note is titled by its name without the extension.
    EXPECT_EQ(namer.title(file("Projects/Plan.md"), moment, english), QStringLiteral("Plan"));
    // Without a vault and source no path can be recognised as a daily note, so even a dated name
    // is shown as it is.
    EXPECT_EQ(NoteNamer {}.title(file("Daily/2025-03-05.md"), moment, english), QStringLiteral("2025-03-05"));
}

} // namespace
