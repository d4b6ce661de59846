/*
 * Drives the General settings tab through its controls and checks where a change lands: the stored
 * preferences, the app state, demo mode, telemetry or the global shortcut. The fixture owns these
 * shared objects and makeTab() builds a tab over them, so a value that the tab must find at its
 * start is set before that call. Several tests also go the other way and change the shared object
 * to see the control follow. A second fixture refuses writes, to show that controls and owners
 * return to their old values. The last tests render widgets and compare pixels with the colour
 * tokens.
 */
#include "SettingsFixture.h"

#include "app/style/Components.h"
#include "setup/GeneralSettings.h"
#include "setup/SettingsView.h"
#include "setup/SettingsWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimeEdit>

namespace zembra::test {
namespace {

// The lines react to different settings: the star task appears with alternate bullets on, and the
// plain task goes away once the filter tag is task, while the tagged one stays. The note under
// People supplies the name that the people folder test looks for.
const QList<std::pair<QString, QString>> kNotes {
    { QStringLiteral("Tasks.md"),
        QStringLiteral("- [ ] plain task\n* [ ] star task\n- [ ] tagged #task\n- [ ] call Ann #waiting\n") },
    { QStringLiteral("People/Ann.md"), QStringLiteral("# Ann\n") },
};

class GeneralSettingsTabTest : public SettingsFixture {
protected:
    // The tests count on a finished scan here: the filter tag test, for one, reads
    // scannedNoteCount() without waiting first.
    void SetUp() override { openVault(kNotes); }
    // A missing key gives an empty array, so a contains() check on it simply fails.
    QByteArray storedWaitingJson() const { return prefs.stored(WaitingSettings::preferenceKey).value_or(QByteArray()); }
};

TEST_F(GeneralSettingsTabTest, withNoKeysStoredTheTabShowsTheDefaultsAndStoresNothing)
{
    // With a value left in one of these keys, the checks below would show that value and not the
    // default.
    for (const QString& key : { GeneralSettingsKeys::completionSound.name(), GeneralSettingsKeys::detailMode.name(),
             GeneralSettingsKeys::devUnlocked.name(), GeneralSettingsKeys::demoModeEnabled.name(),
             GeneralSettingsKeys::spotlightIndexing.name(), GeneralSettingsKeys::reminderMinuteOfDay.name(),
             GeneralSettingsKeys::planTodayMorningPrompt.name(), GeneralSettingsKeys::telemetryEnabled.name(),
             QStringLiteral("zmb.theme"), QStringLiteral("zmb.hotkey.quickAdd") })
        ASSERT_FALSE(prefs.contains(key)) << key.toStdString();
    // Taken before the tab exists. The comparison at the end catches a control that writes its
    // starting value back as if the user had changed it.
    const QStringList keysBefore = prefs.keys();
    // Has to be known before makeTab(), since a tab made without a settings program starts with
    // the button disabled.
    executables.insert(QStringLiteral("systemsettings"), QStringLiteral("/usr/bin/systemsettings"));

    GeneralSettingsTab& t = makeTab();
    t.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(t.themeSwatches()->selection(), AppTheme::Blue);
    EXPECT_TRUE(t.themeSwatches()->tile(AppTheme::Blue)->isChecked());
    EXPECT_TRUE(t.completionSoundSwitch()->isChecked());
    EXPECT_EQ(t.detailModePicker()->currentText(), QStringLiteral("In the list"));
    EXPECT_FALSE(t.alternateBulletsSwitch()->isChecked());
    EXPECT_FALSE(t.todoTaggedSwitch()->isChecked());
    EXPECT_TRUE(t.filterTagField()->text().isEmpty());
    EXPECT_FALSE(t.waitingTagSwitch()->isChecked());
    EXPECT_TRUE(t.waitingTagRow()->isHidden());
    EXPECT_TRUE(t.peopleFolderRow()->isHidden());
    // Qt's key text says Meta where the footer checked further down says Super. Both are the same
    // modifier key.
    EXPECT_EQ(t.hotkeyRecorder()->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+Meta+T")));
    EXPECT_TRUE(t.hotkeyProblemLabel()->isHidden());
    EXPECT_TRUE(t.morningPromptSwitch()->isChecked());
    EXPECT_EQ(t.reminderTimeEdit()->time(), QTime(9, 0));
    EXPECT_TRUE(t.reminderCaptionLabel()->captionText().contains(QStringLiteral("at 9:00 AM on the due day")));
    EXPECT_FALSE(t.searchIndexingSwitch()->isChecked());
    EXPECT_TRUE(t.telemetrySwitch()->isChecked());
    EXPECT_TRUE(t.demoGroup()->isHidden());
    EXPECT_TRUE(t.unlockHintLabel()->isHidden());
    EXPECT_EQ(t.versionLabel()->text(), buildVersionText());
    EXPECT_TRUE(t.saveProblemLabel()->isHidden());
    EXPECT_TRUE(t.notificationSettingsButton()->isEnabled());

    QStringList titles;
    for (SettingsGroup* group : t.groups())
        titles.append(group->header()->text());
    // An ordered comparison, so a moved, added or dropped group fails. Demo is in the list
    // although its group is hidden: groups() does not filter by visibility.
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Appearance"), QStringLiteral("Task details"), QStringLiteral("Detection"),
            QStringLiteral("Waiting on others"), QStringLiteral("Quick add"), QStringLiteral("Plan today"),
            QStringLiteral("Notifications"), QStringLiteral("Search"), QStringLiteral("Privacy"),
            QStringLiteral("Demo") }));
    EXPECT_EQ(t.searchIndexingSwitch()->text(), QStringLiteral("Show tasks in desktop search"));
    EXPECT_EQ(t.notificationSettingsButton()->text(), QStringLiteral("Open Notification Settings"));
    EXPECT_TRUE(t.group(QStringLiteral("Search"))->isVisibleTo(&t));
    EXPECT_TRUE(t.group(QStringLiteral("Quick add"))
                    ->footer()
                    ->captionText()
                    .endsWith(QStringLiteral("Defaults to Ctrl+Alt+Super+T.")));
    // Every switch in the pane is drawn by the switch style and named without its backticks.
    EXPECT_EQ(t.alternateBulletsSwitch()->style(), t.pane()->switchStyle());
    EXPECT_EQ(t.alternateBulletsSwitch()->accessibleName(), QStringLiteral("Recognise * [ ] and + [ ] markers"));

    EXPECT_EQ(prefs.keys(), keysBefore);
}

TEST_F(GeneralSettingsTabTest, swatchesSetTheThemeWhichTheStateStores)
{
    GeneralSettingsTab& t = makeTab();
    // Started after makeTab(), so it counts the stores made by the clicks and not those made while
    // building the tab.
    QSignalSpy stored(&prefs, &Preferences::changed);
    t.themeSwatches()->tile(AppTheme::Obsidian)->click();
    EXPECT_EQ(state->theme(), AppTheme::Obsidian);
    EXPECT_EQ(prefs.string(QStringLiteral("zmb.theme")), QStringLiteral("obsidian"));
    EXPECT_TRUE(t.themeSwatches()->tile(AppTheme::Obsidian)->isChecked());
    EXPECT_FALSE(t.themeSwatches()->tile(AppTheme::Blue)->isChecked());

    // The tile already picked stores the theme again and stays picked.
    t.themeSwatches()->tile(AppTheme::Obsidian)->click();
    // One store for the first pick and one for the repeat. A higher number would mean that a click
    // stored more than once.
    EXPECT_EQ(stored.count(), 2);
    EXPECT_TRUE(t.themeSwatches()->tile(AppTheme::Obsidian)->isChecked());

    // A theme set elsewhere shows at once.
    state->setTheme(AppTheme::Coral);
    EXPECT_EQ(t.themeSwatches()->selection(), AppTheme::Coral);
}

TEST_F(GeneralSettingsTabTest, storedPreferencesAreWrittenWhenTheirControlsChange)
{
    GeneralSettingsTab& t = makeTab();
    t.completionSoundSwitch()->click();
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::completionSound), false);
    // QComboBox sends activated() for a choice made by the user, not for setCurrentIndex(), so the
    // test emits it by hand afterwards.
    t.detailModePicker()->setCurrentIndex(2);
    Q_EMIT t.detailModePicker()->activated(2);
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::detailMode), QStringLiteral("window"));

    // A value written elsewhere shows at once.
    prefs.set(GeneralSettingsKeys::detailMode, QStringLiteral("drawer"));
    EXPECT_EQ(t.detailModePicker()->currentText(), QStringLiteral("Beside the list"));
}

TEST_F(GeneralSettingsTabTest, detectionSwitchesIndexTheVaultAgainAtOnce)
{
    GeneralSettingsTab& t = makeTab();
    // Shows that the star task is absent with the default settings, so that finding it later is
    // the switch's doing.
    ASSERT_FALSE(taskTexts().contains(QStringLiteral("star task")));

    t.show();
    // Goes through key handling, where the other switch tests call click().
    QTest::keyClick(t.alternateBulletsSwitch(), Qt::Key_Space);
    EXPECT_TRUE(state->parserSettings().allowAlternateBullets);
    // The count is empty while a new scan is under way. It has to be read before waitForRescan(),
    // which lets the scan finish and fills it again.
    EXPECT_FALSE(state->scannedNoteCount().has_value()) << "the vault was not selected again";
    ASSERT_TRUE(waitForRescan());
    EXPECT_TRUE(taskTexts().contains(QStringLiteral("star task")));

    t.todoTaggedSwitch()->click();
    EXPECT_TRUE(state->parserSettings().includeTodoTaggedLines);
    EXPECT_FALSE(state->scannedNoteCount().has_value());
    ASSERT_TRUE(waitForRescan());
    // Nothing of it is stored.
    EXPECT_FALSE(prefs.keys().join(u' ').contains(QStringLiteral("Bullets")));
}

TEST_F(GeneralSettingsTabTest, filterTagFollowsEveryEditAndIndexesOnReturn)
{
    GeneralSettingsTab& t = makeTab();
    // Each key is an edit of its own, so the parser settings pass through half-typed tags. Spaces
    // and the hash are stripped for the setting, which ends as task. Indexing waits for Return,
    // otherwise the vault would be scanned for each partial tag.
    QTest::keyClicks(t.filterTagField(), QStringLiteral(" #task "));
    EXPECT_EQ(state->parserSettings().globalFilterTag, QStringLiteral("task"));
    EXPECT_EQ(t.filterTagField()->text(), QStringLiteral(" #task ")) << "the field keeps what is typed";
    EXPECT_TRUE(state->scannedNoteCount().has_value()) << "indexed before Return";
    EXPECT_TRUE(taskTexts().contains(QStringLiteral("plain task")));

    QTest::keyClick(t.filterTagField(), Qt::Key_Return);
    ASSERT_TRUE(waitForRescan());
    EXPECT_FALSE(taskTexts().contains(QStringLiteral("plain task")));
    // The tagged task has to remain. Without this check, a rescan that lost all tasks would pass
    // too.
    EXPECT_FALSE(taskTexts().isEmpty());

    t.filterTagField()->selectAll();
    QTest::keyClicks(t.filterTagField(), QStringLiteral("#"));
    // A lone hash leaves nothing once it is stripped, and that means no filter at all, not a
    // filter on an empty tag.
    EXPECT_EQ(state->parserSettings().globalFilterTag, std::nullopt);
}

TEST_F(GeneralSettingsTabTest, waitingControlsReachTheStateWhichSavesAndReloadsPeople)
{
    GeneralSettingsTab& t = makeTab();
    t.waitingTagSwitch()->click();
    EXPECT_TRUE(state->waitingSettings().tagEnabled);
    EXPECT_FALSE(t.waitingTagRow()->isHidden());
    // Compares raw JSON text, so it depends on the compact form without a space after the colon.
    EXPECT_TRUE(storedWaitingJson().contains("\"tagEnabled\":true"));

    // With the old tag selected, the typed text replaces it. Otherwise the keys would be added to
    // the default tag.
    t.waitingTagField()->selectAll();
    QTest::keyClicks(t.waitingTagField(), QStringLiteral("later"));
    EXPECT_EQ(state->waitingSettings().tag, QStringLiteral("later"));
    EXPECT_TRUE(t.waitingCaptionLabel()->captionText().contains(QStringLiteral("#later/dovrin also names the person")));

    t.mentionsSwitch()->click();
    EXPECT_TRUE(state->waitingSettings().mentionsEnabled);
    t.linksSwitch()->click();
    // This row belongs to the links switch: it was hidden by default and appears once links are
    // on.
    EXPECT_FALSE(t.peopleFolderRow()->isHidden());
    QTest::keyClicks(t.peopleFolderField(), QStringLiteral("People"));
    EXPECT_EQ(state->waitingSettings().peopleFolder, QStringLiteral("People"));
    // Asserted first because reading an empty optional is undefined. The name from Ann.md is then
    // found in lower case, as ann.
    ASSERT_TRUE(state->peopleNames().has_value());
    EXPECT_TRUE(state->peopleNames()->contains(QStringLiteral("ann")));
    EXPECT_TRUE(storedWaitingJson().contains("\"peopleFolder\":\"People\""));

    // An empty tag still shows the whole caption.
    t.waitingTagField()->selectAll();
    QTest::keyClick(t.waitingTagField(), Qt::Key_Backspace);
    // The caption puts the tag between hash and slash as it stands, so later gives #later/dovrin
    // and an empty tag gives #/dovrin.
    EXPECT_TRUE(t.waitingCaptionLabel()->captionText().contains(QStringLiteral("#/dovrin also names the person")));
}

TEST_F(GeneralSettingsTabTest, morningPromptOffTakesTheBannerDown)
{
    GeneralSettingsTab& t = makeTab();
    // Put up by hand, so that switching the prompt off has a banner to take down.
    plan->setShowPlanBanner(true);
    t.morningPromptSwitch()->click();
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::planTodayMorningPrompt), false);
    EXPECT_FALSE(plan->showPlanBanner());

    // Put up again while the prompt is off, to show that switching it on leaves the banner as it
    // was.
    plan->setShowPlanBanner(true);
    t.morningPromptSwitch()->click();
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::planTodayMorningPrompt), true);
    EXPECT_TRUE(plan->showPlanBanner()) << "turning it on changes nothing else";
}

TEST_F(GeneralSettingsTabTest, reminderTimeIsStoredAndReschedulesTheReminders)
{
    // 1500 is beyond the 1440 minutes of a day. The tab wraps it around: 1500 - 1440 = 60 minutes,
    // shown as 1:00.
    prefs.set(GeneralSettingsKeys::reminderMinuteOfDay, qint64(1500));
    GeneralSettingsTab& t = makeTab();
    EXPECT_EQ(t.reminderTimeEdit()->time(), QTime(1, 0));
    // Drops the calls recorded so far, so that the list below holds nothing but the result of the
    // edit.
    hooks.reset();

    t.reminderTimeEdit()->setTime(QTime(18, 30));
    // The time is stored as minutes after midnight, here 1110.
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::reminderMinuteOfDay), 18 * 60 + 30);
    // One entry means that the edit rescheduled once. Its number is the size of the task map, so
    // the reminders are rebuilt from the whole map.
    EXPECT_EQ(hooks.calls(), (QStringList { QStringLiteral("reminders:%1").arg(state->tasksByFile().size()) }));
    EXPECT_TRUE(t.reminderCaptionLabel()->captionText().contains(QStringLiteral("at 6:30 PM on the due day")));
    EXPECT_TRUE(t.reminderCaptionLabel()->captionText().contains(QStringLiteral("`📅 due`")));

    // Written through the key's bare name, which lets a text into a setting read as a number. It
    // cannot be taken as minutes, so the editor falls back to the default of 9:00.
    prefs.set(GeneralSettingsKeys::reminderMinuteOfDay.name(), QStringLiteral("soon"));
    EXPECT_EQ(t.reminderTimeEdit()->time(), QTime(9, 0));
}

TEST_F(GeneralSettingsTabTest, searchSwitchRebuildsTheSearchIndex)
{
    GeneralSettingsTab& t = makeTab();
    // Work still queued from opening the vault could otherwise add its own calls after the reset
    // and upset the exact list below.
    state->waitUntilIdle();
    hooks.reset();
    t.searchIndexingSwitch()->click();
    state->waitUntilIdle();
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::spotlightIndexing), true);
    // The order counts: the index is emptied first and then filled from the task map, so older
    // entries do not stay beside the new ones. Switching off stops after the clear.
    EXPECT_EQ(hooks.calls(),
        (QStringList { QStringLiteral("clear"), QStringLiteral("search:%1/0").arg(state->tasksByFile().size()) }));

    hooks.reset();
    t.searchIndexingSwitch()->click();
    state->waitUntilIdle();
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::spotlightIndexing), false);
    EXPECT_EQ(hooks.calls(), QStringList { QStringLiteral("clear") });
}

TEST_F(GeneralSettingsTabTest, telemetrySwitchGoesToTheFacade)
{
    // Stored before startTelemetry(), which then finds telemetry off and initializes nothing. That
    // zero is the baseline for the counts after the clicks.
    prefs.set(GeneralSettingsKeys::telemetryEnabled, false);
    startTelemetry();
    ASSERT_EQ(analytics->initializations(), 0);
    GeneralSettingsTab& t = makeTab();
    EXPECT_FALSE(t.telemetrySwitch()->isChecked());

    t.telemetrySwitch()->click();
    EXPECT_TRUE(telemetry.isEnabled());
    EXPECT_EQ(analytics->initializations(), 1);

    t.telemetrySwitch()->click();
    EXPECT_FALSE(telemetry.isEnabled());
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::telemetryEnabled), false);
    // One drop for the one switch-off. The test with unwritable settings expects zero, because
    // there the change is not saved.
    EXPECT_EQ(analytics->drops(), 1);
}

TEST_F(GeneralSettingsTabTest, notificationButtonRunsTheFoundProgramOrSaysWhyNot)
{
    {
        // No settings program is known to this tab. The braces end the name t here, so the tab
        // made after the program is added can use it again.
        GeneralSettingsTab& t = makeTab();
        EXPECT_FALSE(t.notificationSettingsButton()->isEnabled());
        EXPECT_EQ(t.notificationSettingsButton()->toolTip(), noNotificationSettingsReason());
    }
    executables.insert(QStringLiteral("gnome-control-center"), QStringLiteral("/opt/gnome/gnome-control-center"));
    GeneralSettingsTab& t = makeTab();
    t.notificationSettingsButton()->click();
    // The launch uses the full path that the lookup gave, with the argument that opens the
    // notifications page, and happens once for one click.
    EXPECT_EQ(launched,
        (QList<ProgramLaunch> {
            { QStringLiteral("/opt/gnome/gnome-control-center"), { QStringLiteral("notifications") } } }));
}

TEST_F(GeneralSettingsTabTest, sevenTapsRevealTheDemoGroupWithHintsOnTheWay)
{
    GeneralSettingsTab& t = makeTab();
    QStringList hints;
    for (int tap = 1; tap <= 7; ++tap) {
        QTest::mouseClick(t.versionLabel(), Qt::LeftButton);
        // A hidden label is recorded as an empty string, so old text left in it does not count as
        // a hint.
        hints.append(t.unlockHintLabel()->isHidden() ? QString() : t.unlockHintLabel()->text());
    }
    // Taps 1 to 3 are silent. Tap 4 leaves 7 - 4 = 3, tap 5 leaves 2, and tap 6 leaves 1 with the
    // singular wording. Tap 7 reveals the group and hides the hint.
    EXPECT_EQ(hints,
        (QStringList { QString(), QString(), QString(), QStringLiteral("3 more taps to reveal developer options"),
            QStringLiteral("2 more taps to reveal developer options"),
            QStringLiteral("1 more tap to reveal developer options"), QString() }));
    EXPECT_FALSE(t.demoGroup()->isHidden());
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::devUnlocked), true);
    // After the unlock the count starts over towards hiding: four taps leave 7 - 4 = 3.
    for (int tap = 1; tap <= 4; ++tap)
        t.tapVersion();
    EXPECT_EQ(t.unlockHintLabel()->text(), QStringLiteral("3 more taps to hide developer options"));

    // A tab made anew starts counting from zero.
    GeneralSettingsTab& again = makeTab();
    EXPECT_EQ(again.versionTaps(), 0);
    // Taps live in the tab, but the unlocked flag is stored, so a new tab shows the group at once.
    EXPECT_FALSE(again.demoGroup()->isHidden());
}

TEST_F(GeneralSettingsTabTest, demoModeSeedsTheDemoVaultAndBringsTheRealOnesBack)
{
    // Kept so that the vault present after demo mode can be compared with the one before it.
    const QList<Vault> realVaults = state->vaults();
    ASSERT_EQ(realVaults.size(), 1);
    prefs.set(GeneralSettingsKeys::devUnlocked, true);
    GeneralSettingsTab& t = makeTab();
    ASSERT_FALSE(t.demoGroup()->isHidden());
    EXPECT_TRUE(t.resetDemoButton()->isHidden());

    t.demoModeSwitch()->click();
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::demoModeEnabled), true);
    EXPECT_TRUE(demo.isActive());
    ASSERT_EQ(state->vaults().size(), 1);
    EXPECT_EQ(state->vaults().first().path, DemoModeManager::demoVaultURL());
    const QString demoFolder = DemoModeManager::demoVaultURL().toLocalFile();
    // Seeding and the removal below change files, so the demo folder has to lie inside the test's
    // temporary folder.
    EXPECT_TRUE(demoFolder.startsWith(temp.path()));
    EXPECT_FALSE(QDir(demoFolder).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(t.resetDemoButton()->isHidden());

    // Reset writes the notes again.
    const QString firstNote = demoFolder + QLatin1Char('/') + QDir(demoFolder).entryList(QDir::Files).first();
    // With one seeded note gone, its return can only come from the reset.
    QFile::remove(firstNote);
    t.resetDemoButton()->click();
    EXPECT_TRUE(QFile::exists(firstNote));
    EXPECT_EQ(state->vaults().first().path, DemoModeManager::demoVaultURL());

    t.demoModeSwitch()->click();
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::demoModeEnabled), false);
    EXPECT_FALSE(demo.isActive());
    ASSERT_EQ(state->vaults().size(), 1);
    // Compared by id, which tells the same vault coming back from a new one made for the same
    // folder.
    EXPECT_EQ(state->vaults().first().id, realVaults.first().id);
}

TEST_F(GeneralSettingsTabTest, hidingTheDeveloperOptionsTurnsDemoModeOff)
{
    prefs.set(GeneralSettingsKeys::devUnlocked, true);
    GeneralSettingsTab& t = makeTab();
    t.demoModeSwitch()->click();
    ASSERT_TRUE(demo.isActive());

    // The flag was stored as unlocked, so these taps count towards hiding. The seventh has to
    // clear both stored keys and bring the real vault back, otherwise demo mode would run on with
    // its group hidden.
    for (int tap = 0; tap < 7; ++tap)
        t.tapVersion();
    EXPECT_TRUE(t.demoGroup()->isHidden());
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::devUnlocked), false);
    EXPECT_EQ(prefs.stored(GeneralSettingsKeys::demoModeEnabled), false);
    EXPECT_FALSE(demo.isActive());
    ASSERT_EQ(state->vaults().size(), 1);
    EXPECT_NE(state->vaults().first().path, DemoModeManager::demoVaultURL());
}

TEST_F(GeneralSettingsTabTest, recorderKeepsTheFirstChordAndTheShortcutIsSuspendedWhileRecording)
{
    GeneralSettingsTab& t = makeTab();
    QKeySequenceEdit* recorder = t.hotkeyRecorder();
    // The default has to be registered first, or its absence during recording would prove nothing.
    ASSERT_EQ(globalHotkey.shortcuts.value(QStringLiteral("quickAdd")), QStringLiteral("Ctrl+Alt+Meta+T"));

    // Sent directly, so recording starts without the window being active on the desktop.
    // sendEvent() returns after delivery, which lets the next line check at once that the shortcut
    // was released. A shortcut still grabbed would not reach the recorder as ordinary keys.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(recorder, &focusIn);
    EXPECT_FALSE(globalHotkey.shortcuts.contains(QStringLiteral("quickAdd"))) << "not let go while recording";

    QSignalSpy finished(recorder, &QKeySequenceEdit::editingFinished);
    QTest::keyClick(recorder, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    // A second chord in the same recording. A key sequence can hold several, but just the first,
    // Ctrl+Alt+Y, may be stored and registered.
    QTest::keyClick(recorder, Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(prefs.contains(QStringLiteral("zmb.hotkey.quickAdd")) == false) << "stored before recording ended";
    // QKeySequenceEdit ends a recording by itself after a short pause without keys, so the event
    // loop has to run until then.
    ASSERT_TRUE(finished.wait(5000));

    EXPECT_EQ(prefs.string(QStringLiteral("zmb.hotkey.quickAdd")), QStringLiteral("Ctrl+Alt+Y"));
    EXPECT_EQ(recorder->keySequence(), QKeySequence(QStringLiteral("Ctrl+Alt+Y")));
    EXPECT_EQ(globalHotkey.shortcuts.value(QStringLiteral("quickAdd")), QStringLiteral("Ctrl+Alt+Y"));
    EXPECT_FALSE(quickAdd.isSuspended());
    EXPECT_TRUE(t.hotkeyProblemLabel()->isHidden());

    // The clear button removes the shortcut: an empty stored text.
    recorder->clear();
    // An empty stored text is not the same as a missing key: with nothing stored, the default
    // Ctrl+Alt+Meta+T applies.
    EXPECT_EQ(prefs.string(QStringLiteral("zmb.hotkey.quickAdd")), QString());
    EXPECT_FALSE(globalHotkey.shortcuts.contains(QStringLiteral("quickAdd")));
}

TEST_F(GeneralSettingsTabTest, aRefusedGrabIsSaidUnderTheRecorder)
{
    GeneralSettingsTab& t = makeTab();
    // Changed after the tab is made, so the refusal meets the newly recorded chord.
    globalHotkey.answer = GlobalHotkey::Status::Taken;
    QKeySequenceEdit* recorder = t.hotkeyRecorder();
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(recorder, &focusIn);
    QSignalSpy finished(recorder, &QKeySequenceEdit::editingFinished);
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(finished.wait(5000));

    EXPECT_FALSE(t.hotkeyProblemLabel()->isHidden());
    // The sentence names the refused chord, not the shortcut that was in use before.
    EXPECT_EQ(t.hotkeyProblemLabel()->captionText(),
        GlobalHotkey::statusSentence(GlobalHotkey::Status::Taken, QStringLiteral("Ctrl+Alt+K")));
}

TEST_F(GeneralSettingsTabTest, withoutGlobalShortcutsTheGroupSaysHowToBindTheCommand)
{
    globalHotkey.answer = GlobalHotkey::Status::Unsupported;
    // Registers again under the new answer, so the tab made next already finds shortcuts
    // unsupported and words its footer accordingly.
    quickAdd.apply();
    GeneralSettingsTab& t = makeTab();
    const QString footer = t.group(QStringLiteral("Quick add"))->footer()->captionText();
    EXPECT_TRUE(footer.contains(QStringLiteral("zembra --quick-add"))) << footer.toStdString();
    // The footer already explains the case. The label under the recorder is for a chord that was
    // refused.
    EXPECT_TRUE(t.hotkeyProblemLabel()->isHidden());
}

// The preferences file cannot be written (its folder is a regular file).
class UnwritableSettingsTest : public SettingsFixture {
protected:
    UnwritableSettingsTest()
        : SettingsFixture(true)
    {
    }
    // Makes the state without opening a vault, since these tests look at settings and not at
    // tasks.
    void SetUp() override { makeState(); }
};

TEST_F(UnwritableSettingsTest, aSettingThatCannotBeSavedIsReportedAndPutBack)
{
    // Proves that a write fails here. If it went through, the checks below would be testing
    // ordinary saves.
    ASSERT_FALSE(prefs.set(QStringLiteral("probe"), true));
    GeneralSettingsTab& t = makeTab();
    ASSERT_TRUE(t.saveProblemLabel()->isHidden());

    t.completionSoundSwitch()->click();
    // The click switched it off. The refused write has to switch it back on, to the default.
    EXPECT_TRUE(t.completionSoundSwitch()->isChecked());
    EXPECT_FALSE(t.saveProblemLabel()->isHidden());
    EXPECT_EQ(t.saveProblemLabel()->captionText(), settingNotSavedSentence());

    t.themeSwatches()->tile(AppTheme::Coral)->click();
    // The click picked Coral in the swatches first, so both the state and the selection have to be
    // back at Blue.
    EXPECT_EQ(state->theme(), AppTheme::Blue);
    EXPECT_EQ(t.themeSwatches()->selection(), AppTheme::Blue);

    t.waitingTagSwitch()->click();
    EXPECT_FALSE(state->waitingSettings().tagEnabled);
    EXPECT_FALSE(t.waitingTagSwitch()->isChecked());

    hooks.reset();
    t.reminderTimeEdit()->setTime(QTime(7, 15));
    // Putting 9:00 back changes the editor a second time. The empty hook list below shows that
    // neither change led to a reschedule.
    EXPECT_EQ(t.reminderTimeEdit()->time(), QTime(9, 0));
    EXPECT_TRUE(hooks.calls().isEmpty()) << "no reaction to a value that was not stored";

    t.telemetrySwitch()->click();
    EXPECT_TRUE(t.telemetrySwitch()->isChecked());

    // Compared as an optional, so the check holds whether or not a shortcut was set before the
    // failed store.
    const std::optional<QString> shortcutBefore = quickAdd.shortcut();
    EXPECT_FALSE(quickAdd.store(QStringLiteral("Ctrl+Alt+Q")));
    EXPECT_EQ(quickAdd.shortcut(), shortcutBefore);
}

TEST_F(UnwritableSettingsTest, ownersSayWhetherTheirWriteLanded)
{
    EXPECT_FALSE(state->setTheme(AppTheme::Obsidian));
    EXPECT_EQ(state->theme(), AppTheme::Blue);
    // A copy, so the state's own settings change only if setWaitingSettings() accepts it.
    WaitingSettings waiting = state->waitingSettings();
    waiting.mentionsEnabled = true;
    EXPECT_FALSE(state->setWaitingSettings(waiting));
    EXPECT_FALSE(state->waitingSettings().mentionsEnabled);
    EXPECT_FALSE(telemetry.setEnabled(false)) << "not started";
    // The same call is refused twice for different reasons: before this line telemetry is not
    // started, after it the write fails. The drop count of zero shows that a failed save does not
    // shut analytics down.
    startTelemetry();
    EXPECT_FALSE(telemetry.setEnabled(false));
    EXPECT_EQ(analytics->drops(), 0);
}

TEST_F(GeneralSettingsTabTest, settingsWindowTabsSitOnTheSidebarColourAndSwitchThePage)
{
    for (const Appearance appearance : { Appearance::Light, Appearance::Dark }) {
        SCOPED_TRACE(appearance == Appearance::Dark ? "dark" : "light");
        StyleState style;
        style.setAppearance(appearance);
        GeneralSettingsTab::Dependencies deps { *state, prefs, demo, telemetry };
        deps.hotkey = &quickAdd;
        deps.style = &style;
        // Declared before the view, whose callback refers to it: locals are destroyed in reverse
        // order, so it outlives the view. It stays null until the callback has made the page, and
        // becomes null again when the page is deleted.
        QPointer<QWidget> vaultPage;
        SettingsView view(std::move(deps), [&vaultPage] { return vaultPage = new QWidget; });
        view.show();
        // Lets the layout settle, since positions and sizes are measured next.
        QCoreApplication::processEvents();

        // The pages fill the window's width: no stock frame or margin shows around them.
        EXPECT_EQ(view.width(), SettingsView::kContentWidth);
        EXPECT_EQ(view.generalTab()->mapTo(&view, QPoint()).x(), 0);
        // Beside the tabs, the strip shows the sidebar's colour, whatever the desktop's style would draw.
        const QImage image = view.grab().toImage();
        const QPoint beside(view.width() - 10, view.tabs()->height() / 2);
        // The image is in device pixels while the point is in logical ones. At a ratio of 2, a
        // point 20 down is read 40 down.
        EXPECT_EQ(image.pixel(beside * image.devicePixelRatio()), ColorToken::sidebarBackground().resolve(appearance).rgb());

        ASSERT_EQ(view.tabs()->count(), 2);
        EXPECT_EQ(view.tabs()->tabText(1), QStringLiteral("Vault"));
        EXPECT_TRUE(view.generalTab()->isVisible());
        QTest::mouseClick(view.tabs(), Qt::LeftButton, {}, view.tabs()->tabRect(1).center());
        EXPECT_EQ(view.tabs()->currentIndex(), 1);
        ASSERT_TRUE(vaultPage);
        EXPECT_TRUE(vaultPage->isVisible());
        EXPECT_FALSE(view.generalTab()->isVisible());
    }
}

TEST(SettingsCaptionLook, CodePiecesSitOnTheSameChipsAsASwitchsLabel)
{
    for (const Appearance appearance : { Appearance::Light, Appearance::Dark }) {
        SCOPED_TRACE(appearance == Appearance::Dark ? "dark" : "light");
        StyleState style;
        style.setAppearance(appearance);
        // Passing through the 8-bit RGB value lets this colour compare equal to one read back from
        // an image.
        const QColor canvas = QColor(ColorToken::canvas().resolve(appearance).rgb());
        // Renders a caption onto a canvas-coloured image and returns one pixel just left of the
        // code piece, where a chip's padding reaches beyond its text. The argument decides whether
        // the text is set with or without code pieces.
        const auto pixelBeforeCode = [&style, &canvas](auto set) {
            SettingsCaption caption(nullptr, &style);
            set(caption);
            // The text wraps, so the height follows from the chosen width.
            caption.resize(400, caption.heightForWidth(400));
            QImage image(caption.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(canvas);
            // DrawChildren without the window background flag keeps the caption from painting its
            // own background over the canvas fill.
            caption.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            // Just before the code piece, in the space after "Run", on the first line's middle.
            const int x = QFontMetrics(caption.font()).horizontalAdvance(QStringLiteral("Run ")) - 1;
            return image.pixelColor(x, QFontMetrics(caption.font()).height() / 2);
        };
        const QColor chip = pixelBeforeCode([](SettingsCaption& c) { c.setCaption(QStringLiteral("Run `zembra search` now")); });
        // The plain form takes backticks as ordinary text, so the same pixel must show bare
        // canvas. This proves that the colour measured for the first caption comes from the chip.
        const QColor plain
            = pixelBeforeCode([](SettingsCaption& c) { c.setPlainCaption(QStringLiteral("Run `zembra search` now")); });
        EXPECT_EQ(plain, canvas);
        // The chip's fill over the canvas.
        const QColor fill = ColorToken::quietFill().resolve(appearance);
        // Blends a translucent fill f over an opaque background b. With an alpha of 0.1, a fill of
        // 0 over a background of 1 gives 0.9 * 1 + 0.1 * 0 = 0.9.
        const auto over = [&](float f, float b) { return (1 - fill.alphaF()) * b + fill.alphaF() * f; };
        const QColor expected = QColor::fromRgbF(over(fill.redF(), canvas.redF()), over(fill.greenF(), canvas.greenF()),
            over(fill.blueF(), canvas.blueF()));
        // The painter rounds to 8-bit premultiplied values while the expected colour is worked out
        // in floating point, hence a tolerance of 2 steps.
        EXPECT_NEAR(chip.red(), expected.red(), 2);
        EXPECT_NEAR(chip.green(), expected.green(), 2);
        EXPECT_NEAR(chip.blue(), expected.blue(), 2);
    }
}

} // namespace
} // namespace zembra::test
