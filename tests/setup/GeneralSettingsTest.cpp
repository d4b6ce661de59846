/*
 * Checks the text, time and shortcut helpers of the general settings, and the global hotkey that
 * adds a task. Most tests here are tables: a local Row pairs an input with its expected result and
 * one loop runs them, so a new case is one more row. These helpers are called with values and no
 * shared state. The last test is a sequence instead: a QuickAddHotkey works on one Preferences and
 * one fake desktop, and each step starts from what the step before left stored and registered.
 */
#include "setup/GeneralSettings.h"
#include "platform/GlobalHotkey.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeGlobalHotkey.h"
#include "setup/QuickAddHotkey.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace zembra {
namespace {

// The rows fit this order: blanks at the ends go first, then hashes wherever they stand, with no
// second trim. "  #task \t" becomes "#task" and then "task", while "a#b" becomes "ab". A newline
// is not a blank here, so it stays. A result with no characters is nullopt, so callers never see
// an empty tag.
TEST(GeneralSettings, filterTagIsTrimmedOfBlanksAndHashes)
{
    struct Row {
        QString typed;
        std::optional<QString> tag;
    };
    const QList<Row> rows {
        { QStringLiteral("task"), QStringLiteral("task") },
        { QStringLiteral("  #task \t"), QStringLiteral("task") },
        { QStringLiteral("#"), std::nullopt },
        { QStringLiteral(" \t#\t "), std::nullopt },
        { QStringLiteral("##"), std::nullopt },
        { QString(), std::nullopt },
        // Spaces between two hashes are inside the trimmed text: they survive and form the tag.
        { QStringLiteral("# #"), QStringLiteral(" ") },
        { QStringLiteral("a#b"), QStringLiteral("ab") },
        { QStringLiteral("\ntask"), QStringLiteral("\ntask") },
    };
    for (const Row& row : rows)
        EXPECT_EQ(normalizedFilterTag(row.typed), row.tag) << row.typed.toStdString();
}

// Only a whole number counts as a stored minute. 600.0 qualifies although it is a double, but
// 12.5, a string and a bool fall back to 9:00, the same as nothing stored. The string "1110" would
// read 18:30 if it were converted.
TEST(GeneralSettings, storedReminderMinuteShowsTheTimeOfDayItFiresAt)
{
    struct Row {
        QVariant stored;
        QTime shown;
    };
    // Minutes outside 0 to 1439 wrap around the day instead of falling back: 1500 - 1440 = 60
    // gives 1:00, -60 + 1440 = 1380 gives 23:00, and -1441 needs two days added to reach 1439,
    // 23:59.
    const QList<Row> rows {
        { QVariant(), QTime(9, 0) },
        { QVariant(qint64(540)), QTime(9, 0) },
        { QVariant(qint64(0)), QTime(0, 0) },
        { QVariant(qint64(1439)), QTime(23, 59) },
        { QVariant(qint64(-60)), QTime(23, 0) },
        { QVariant(qint64(1440)), QTime(0, 0) },
        { QVariant(qint64(1500)), QTime(1, 0) },
        { QVariant(qint64(-1441)), QTime(23, 59) },
        { QVariant(600.0), QTime(10, 0) },
        { QVariant(12.5), QTime(9, 0) },
        { QVariant(QStringLiteral("1110")), QTime(9, 0) },
        { QVariant(true), QTime(9, 0) },
    };
    for (const Row& row : rows)
        EXPECT_EQ(reminderTimeFromStored(row.stored), row.shown) << row.stored.toString().toStdString();
}

TEST(GeneralSettings, pickedTimeIsStoredAsMinuteOfDay)
{
    EXPECT_EQ(reminderMinuteFromTime(QTime(18, 30)), 18 * 60 + 30);
    EXPECT_EQ(reminderMinuteFromTime(QTime(0, 0)), 0);
    // Seconds are dropped, not rounded; rounding up would give 1440, which is outside the day.
    EXPECT_EQ(reminderMinuteFromTime(QTime(23, 59, 59)), 1439);
    // A default QTime is invalid, which is not the same as midnight, so it maps to the default
    // minute 540 and not to 0.
    EXPECT_EQ(reminderMinuteFromTime(QTime()), 540);
    // Read back, every stored minute gives the time it came from.
    for (int minute : { 0, 1, 59, 540, 1110, 1439 })
        EXPECT_EQ(reminderMinuteFromTime(reminderTimeFromStored(QVariant(qint64(minute)))), minute);
}

TEST(GeneralSettings, reminderCaptionNamesTheTimeAndSaysTheAppMustRun)
{
    // The locale is an argument, so the expected 6:30 PM does not hang on the settings of the
    // machine that runs the test.
    EXPECT_EQ(reminderCaption(QTime(18, 30), QLocale(QLocale::English, QLocale::UnitedStates)),
        QStringLiteral("Tasks with a `📅 due` date schedule a local notification at 6:30 PM on the due day while Zembra "
                       "is running."));
}

// The number in the hint is 7 minus the taps, shown for 4 to 6 taps only. The unlocked flag
// changes just the verb, since the same seven taps reveal the options or hide them again.
TEST(GeneralSettings, unlockHintCountsDownFromTheFourthTap)
{
    struct Row {
        int taps;
        bool unlocked;
        std::optional<QString> hint;
    };
    const QList<Row> rows {
        { 0, false, std::nullopt },
        { 3, false, std::nullopt },
        { 4, false, QStringLiteral("3 more taps to reveal developer options") },
        { 5, false, QStringLiteral("2 more taps to reveal developer options") },
        { 6, false, QStringLiteral("1 more tap to reveal developer options") },
        { 7, false, std::nullopt },
        { 4, true, QStringLiteral("3 more taps to hide developer options") },
        { 6, true, QStringLiteral("1 more tap to hide developer options") },
    };
    for (const Row& row : rows)
        EXPECT_EQ(unlockHint(row.taps, row.unlocked), row.hint) << row.taps << " " << row.unlocked;

    // tapVersion keeps no count of its own: it takes the old one and returns the new one, so the
    // loop has to carry step.taps into the next call.
    int taps = 0;
    for (int i = 1; i < 7; ++i) {
        const DeveloperUnlockStep step = tapVersion(taps);
        EXPECT_FALSE(step.flipped);
        EXPECT_EQ(step.taps, i);
        taps = step.taps;
    }
    // Here taps is 6. The seventh tap flips the state and returns 0, so the next round starts
    // over.
    const DeveloperUnlockStep seventh = tapVersion(taps);
    EXPECT_TRUE(seventh.flipped);
    EXPECT_EQ(seventh.taps, 0);
}

// Version and build are judged separately, and absent, empty and blank all count as missing.
TEST(GeneralSettings, versionTextShowsADashForWhatIsMissing)
{
    struct Row {
        std::optional<QString> version;
        std::optional<QString> build;
        QString text;
    };
    const QList<Row> rows {
        { QStringLiteral("0.1.0"), QStringLiteral("42"), QStringLiteral("Zembra 0.1.0 (42)") },
        { std::nullopt, std::nullopt, QStringLiteral("Zembra — (—)") },
        { QString(), QStringLiteral("7"), QStringLiteral("Zembra — (7)") },
        { QStringLiteral("2.0"), QStringLiteral(" "), QStringLiteral("Zembra 2.0 (—)") },
    };
    for (const Row& row : rows)
        EXPECT_EQ(versionText(row.version, row.build), row.text);
    // Only the start is checked, so the rest of the version and the build may change; a version
    // that does not begin with 0. fails here.
    EXPECT_TRUE(buildVersionText().startsWith(QStringLiteral("Zembra 0.")));
}

TEST(GeneralSettings, inlineCodeBecomesEscapedCodeAndUserTextStaysText)
{
    // True marks the text between a pair of backticks. The backticks themselves are dropped, and
    // the pieces keep the order of the sentence.
    EXPECT_EQ(inlineCodePieces(QStringLiteral("Recognise `* [ ]` and `+ [ ]` markers")),
        (QList<CaptionPiece> { { QStringLiteral("Recognise "), false }, { QStringLiteral("* [ ]"), true },
            { QStringLiteral(" and "), false }, { QStringLiteral("+ [ ]"), true },
            { QStringLiteral(" markers"), false } }));
    // A backtick without a partner opens no code and stays in the plain text.
    EXPECT_EQ(inlineCodePieces(QStringLiteral("a `b")), (QList<CaptionPiece> { { QStringLiteral("a `b"), false } }));

    // A waiting tag is shown exactly as typed, inside the code pieces, never as markup.
    const QList<CaptionPiece> caption = waitingCaption(QStringLiteral("<b>x</b>`"));
    // The tag ends in a backtick on purpose. Were it pasted into the sentence before the split,
    // that backtick would pair with the wrong one and the pieces would no longer be five. The
    // assertion also guards the indexes below.
    ASSERT_EQ(caption.size(), 5);
    EXPECT_EQ(caption[1], (CaptionPiece { QStringLiteral("#<b>x</b>`"), true }));
    EXPECT_EQ(caption[3], (CaptionPiece { QStringLiteral("#<b>x</b>`/dovrin"), true }));
    const QString html = captionHtml(caption);
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("#&lt;b&gt;x&lt;/b&gt;`/dovrin")));
    // An empty tag still shows the whole caption.
    EXPECT_EQ(waitingCaption(QString())[1].text, QStringLiteral("#"));
}

TEST(GeneralSettings, notificationSettingsOpenGnomeThenKdeWithFixedArguments)
{
    // The returned lambda copies the list, because the parameter is gone once finder returns. An
    // empty string stands for a program that is not installed.
    auto finder = [](QStringList installed) {
        return [installed](const QString& name) {
            return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        };
    };
    EXPECT_EQ(notificationSettingsLauncher(
                  finder({ QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings") })),
        (ProgramLaunch { QStringLiteral("/usr/bin/gnome-control-center"), { QStringLiteral("notifications") } }));
    EXPECT_EQ(notificationSettingsLauncher(finder({ QStringLiteral("systemsettings") })),
        (ProgramLaunch { QStringLiteral("/usr/bin/systemsettings"), { QStringLiteral("kcm_notifications") } }));
    EXPECT_EQ(notificationSettingsLauncher(finder({})), std::nullopt);
}

TEST(GeneralSettings, recordedSequenceKeepsItsFirstChord)
{
    EXPECT_EQ(firstChord(QKeySequence(QStringLiteral("Ctrl+Alt+Y, Ctrl+U, X"))), QStringLiteral("Ctrl+Alt+Y"));
    EXPECT_EQ(firstChord(QKeySequence()), QString());
    // Shown as the onboarding and the hints name it: the logo key is Super on this desktop.
    EXPECT_EQ(shortcutDisplayText(QStringLiteral("Ctrl+Alt+Meta+T")), QStringLiteral("Ctrl+Alt+Super+T"));
    // Letter case is normalised for display, whatever way the shortcut was written.
    EXPECT_EQ(shortcutDisplayText(QStringLiteral("ctrl+shift+p")), QStringLiteral("Ctrl+Shift+P"));
}

TEST(QuickAddHotkey, absentMeansDefaultEmptyMeansRemoved)
{
    // The hotkey is declared last and so destroyed first, while the preferences and the desktop it
    // was given still exist.
    Preferences prefs;
    FakeGlobalHotkey desktop;
    QuickAddHotkey hotkey(prefs, &desktop);
    EXPECT_EQ(hotkey.shortcut(), QStringLiteral("Ctrl+Alt+Meta+T"));
    EXPECT_EQ(hotkey.apply(), GlobalHotkey::Status::Registered);
    EXPECT_EQ(desktop.shortcuts.value(QStringLiteral("quickAdd")), QStringLiteral("Ctrl+Alt+Meta+T"));

    // Stored changes are grabbed at once.
    ASSERT_TRUE(hotkey.store(QStringLiteral("Ctrl+Alt+Y")));
    EXPECT_EQ(desktop.shortcuts.value(QStringLiteral("quickAdd")), QStringLiteral("Ctrl+Alt+Y"));
    ASSERT_TRUE(hotkey.store(std::nullopt));
    // Removing the shortcut stores an empty string instead of deleting the key. A deleted key
    // would read as absent and bring the default back.
    EXPECT_EQ(prefs.stored(QuickAddHotkey::kPreference), QString());
    EXPECT_EQ(hotkey.shortcut(), std::nullopt);
    EXPECT_FALSE(desktop.shortcuts.contains(QStringLiteral("quickAdd")));
    EXPECT_TRUE(hotkey.sentence().isEmpty());
    prefs.remove(QuickAddHotkey::kPreference);
    // No apply() is called after the removal: the hotkey follows a change of the preference by
    // itself.
    EXPECT_EQ(desktop.shortcuts.value(QStringLiteral("quickAdd")), QStringLiteral("Ctrl+Alt+Meta+T"));

    // Suspended, the keys are let go and a stored change waits for the resume.
    hotkey.suspend();
    EXPECT_FALSE(desktop.shortcuts.contains(QStringLiteral("quickAdd")));
    hotkey.store(QStringLiteral("Ctrl+Alt+U"));
    EXPECT_FALSE(desktop.shortcuts.contains(QStringLiteral("quickAdd")));
    hotkey.resume();
    EXPECT_EQ(desktop.shortcuts.value(QStringLiteral("quickAdd")), QStringLiteral("Ctrl+Alt+U"));

    // The fake now refuses the grab. The sentence must name the shortcut that was tried, not the
    // default.
    desktop.answer = GlobalHotkey::Status::Taken;
    EXPECT_EQ(hotkey.apply(), GlobalHotkey::Status::Taken);
    EXPECT_EQ(
        hotkey.sentence(), GlobalHotkey::statusSentence(GlobalHotkey::Status::Taken, QStringLiteral("Ctrl+Alt+U")));
}

} // namespace
} // namespace zembra
