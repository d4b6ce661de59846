/*
 * Checks that the state's observed values send their change signal once for a new value and stay
 * silent for an equal one. Two tables do this: for a row the test makes a new state, brings it to
 * a known start, attaches a spy, makes the equal write and then the different one, and destroys
 * the state. The other tests cover settings stored again on an equal write, lists and names that
 * follow settings, and the turn of the day. Preferences and vault folders outlast the state, so a
 * row can meet what an earlier one stored.
 */
#include "StateFixture.h"

#include "index/SmartLists.h"
#include "index/TaskCache.h"

#include <functional>
#include <memory>

using namespace zembra;
using namespace zembra::test;

namespace {

// One observed property: a write of a value equal to the current one, and a write of a different one.
struct PropertyRow {
    const char* name;
    std::function<std::unique_ptr<QSignalSpy>(AppState&)> spy;
    std::function<void(AppState&)> writeEqual;
    std::function<void(AppState&)> writeDifferent;
    // An equal write that is still announced (no equality for the type).
    bool equalAnnounced = false;
    // Brings the state to the value the equal write repeats. It runs before the spy is attached,
    // so its own signals don't count.
    std::function<void(AppState&)> prepare = {};
};

// The two strings look alike but differ as stored: 4 UTF-16 units against 5. QString's == calls
// them different, so a setter that relied on it would announce the second as a change.
const QString composedE = QString::fromUtf8("caf\xc3\xa9"); // é as one code point
const QString decomposedE = QString::fromUtf8("cafe\xcc\x81"); // e + combining acute

// A spy on a signal of the state, or of one of its parts.
std::function<std::unique_ptr<QSignalSpy>(AppState&)> on(void (AppState::*signal)())
{
    return [signal](AppState& s) { return std::make_unique<QSignalSpy>(&s, signal); };
}

// The overload is picked by the class the signal belongs to, so a row names the signal and gets a
// spy on the matching part of the state.
std::function<std::unique_ptr<QSignalSpy>(AppState&)> on(void (Navigation::*signal)())
{
    return [signal](AppState& s) { return std::make_unique<QSignalSpy>(&s.navigation(), signal); };
}

std::function<std::unique_ptr<QSignalSpy>(AppState&)> on(void (ListReader::*signal)())
{
    return [signal](AppState& s) { return std::make_unique<QSignalSpy>(&s.listReader(), signal); };
}

std::function<std::unique_ptr<QSignalSpy>(AppState&)> on(void (NoteEditor::*signal)())
{
    return [signal](AppState& s) { return std::make_unique<QSignalSpy>(&s.editor(), signal); };
}

} // namespace

class ObservedFieldsTest : public StateFixture { };

TEST_F(ObservedFieldsTest, AnnouncesOnlyRealChanges)
{
    WaitingSettings tagOn;
    tagOn.tagEnabled = true;
    ParserSettings bullets;
    bullets.allowAlternateBullets = true;
    SmartListDefinition list;
    list.name = QStringLiteral("Work");

    // An absent value and an empty string count as different: `pendingQuickAddText` starts as
    // nullopt, and writing QString() must be announced. The `vaultsNeedingPermission` row makes
    // the same call twice and expects a signal both times. Equal writes of literal values, such as
    // Blue or false, rely on what a new state starts with.
    const QList<PropertyRow> rows {
        { "activeListId", on(&Navigation::activeListIdChanged),
            [](AppState& s) { s.navigation().setActiveListId(s.navigation().activeListId()); },
            [](AppState& s) { s.navigation().setActiveListId(QStringLiteral("smart.inbox")); } },
        { "activeListId canonically equal", on(&Navigation::activeListIdChanged),
            [](AppState& s) { s.navigation().setActiveListId(decomposedE); },
            [](AppState& s) { s.navigation().setActiveListId(std::nullopt); }, false,
            [](AppState& s) { s.navigation().setActiveListId(composedE); } },
        { "pendingQuickAddText", on(&AppState::pendingQuickAddTextChanged),
            [](AppState& s) { s.setPendingQuickAddText(std::nullopt); },
            [](AppState& s) { s.setPendingQuickAddText(QString()); } },
        { "searchQuery", on(&ListReader::searchQueryChanged),
            [](AppState& s) { s.listReader().setSearchQuery(QString()); },
            [](AppState& s) { s.listReader().setSearchQuery(QStringLiteral("milk")); } },
        { "searchQuery canonically equal", on(&ListReader::searchQueryChanged),
            [](AppState& s) { s.listReader().setSearchQuery(decomposedE); },
            [](AppState& s) { s.listReader().setSearchQuery(QStringLiteral("Caf")); }, false,
            [](AppState& s) { s.listReader().setSearchQuery(composedE); } },
        { "tagFilter", on(&ListReader::tagFilterChanged),
            [](AppState& s) { s.listReader().setTagFilter(std::nullopt); },
            [](AppState& s) { s.listReader().setTagFilter(QStringLiteral("work")); } },
        { "showListSwitcher", on(&Navigation::showListSwitcherChanged),
            [](AppState& s) { s.navigation().setShowListSwitcher(false); },
            [](AppState& s) { s.navigation().setShowListSwitcher(true); } },
        { "parserSettings", on(&AppState::parserSettingsChanged),
            [](AppState& s) { s.setParserSettings(ParserSettings {}); },
            [bullets](AppState& s) { s.setParserSettings(bullets); } },
        { "waitingSettings", on(&AppState::waitingSettingsChanged),
            [](AppState& s) { s.setWaitingSettings(s.waitingSettings()); },
            [tagOn](AppState& s) { s.setWaitingSettings(tagOn); } },
        { "smartLists", on(&ListReader::smartListsChanged),
            [](AppState& s) { s.listReader().setSmartLists(s.listReader().smartLists()); },
            [list](AppState& s) { s.listReader().setSmartLists({ list }); } },
        { "theme", on(&AppState::themeChanged), [](AppState& s) { s.setTheme(AppTheme::Blue); },
            [](AppState& s) { s.setTheme(AppTheme::Coral); } },
        { "needsObsidianConfigPermission", on(&AppState::needsObsidianConfigPermissionChanged),
            [](AppState& s) { s.setNeedsObsidianConfigPermission(s.needsObsidianConfigPermission()); },
            [](AppState& s) { s.setNeedsObsidianConfigPermission(!s.needsObsidianConfigPermission()); } },
        { "showPermissionSheet", on(&AppState::showPermissionSheetChanged),
            [](AppState& s) { s.setShowPermissionSheet(false); }, [](AppState& s) { s.setShowPermissionSheet(true); } },
        { "vaultsNeedingPermission", on(&AppState::vaultsNeedingPermissionChanged),
            [](AppState& s) { s.refreshVaultsNeedingPermission(); },
            [](AppState& s) { s.refreshVaultsNeedingPermission(); }, true },
        { "navIndex and recentListIds", on(&Navigation::navIndexChanged),
            [](AppState& s) { s.navigation().selectList(s.navigation().activeListId().value_or(QString())); },
            [](AppState& s) { s.navigation().selectList(QStringLiteral("smart.upcoming")); } },
        { "indexGeneration", on(&ListReader::indexGenerationChanged),
            [](AppState& s) { s.listReader().clearDailyNoteCaches(); },
            [](AppState& s) { s.listReader().dayDidChange(); } },
        { "lastError", on(&NoteEditor::lastErrorChanged), [](AppState& s) { s.editor().dismissError(); },
            [](AppState& s) { s.editor().showError(QStringLiteral("The note could not be saved.")); } },
        { "recentListIds", on(&Navigation::recentListIdsChanged),
            [](AppState& s) { s.navigation().selectList(s.navigation().activeListId().value_or(QString())); },
            [](AppState& s) { s.navigation().selectList(QStringLiteral("smart.completed")); } },
    };

    addVault(QStringLiteral("Vault"));
    for (const PropertyRow& row : rows) {
        SCOPED_TRACE(row.name);
        AppState& s = makeState();
        // A fixed start that none of the rows writes as its different value, so those writes do
        // change something.
        s.navigation().selectList(QStringLiteral("smart.today"));
        if (row.prepare)
            row.prepare(s);
        // Attached after the selection and `prepare`, whose signals would otherwise be counted
        // with the equal write.
        const std::unique_ptr<QSignalSpy> spy = row.spy(s);
        row.writeEqual(s);
        EXPECT_EQ(spy->count(), row.equalAnnounced ? 1 : 0) << "equal write";
        // Needed for the row whose equal write is announced: without it the second count would be
        // 2.
        spy->clear();
        row.writeDifferent(s);
        EXPECT_EQ(spy->count(), 1) << "different write";
        state.reset();
    }
}

// An equal assignment still has to store the value and rebuild what depends on it. To see that,
// the test first removes or spoils the stored value, so what is found afterwards can come from the
// equal assignment alone.
TEST_F(ObservedFieldsTest, SettersWithSideEffectsRunThemOnEveryAssignment)
{
    const Vault vault = addVault(QStringLiteral("Vault"));
    prefs.set(QStringLiteral("zmb.theme"), QStringLiteral("Coral"));
    AppState& s = makeState();
    EXPECT_EQ(s.theme(), AppTheme::Blue) << "another letter case is not a theme";
    EXPECT_EQ(prefs.string(QStringLiteral("zmb.theme")), QStringLiteral("Coral")) << "nothing written back";
    s.setTheme(AppTheme::Blue);
    EXPECT_EQ(prefs.string(QStringLiteral("zmb.theme")), QStringLiteral("blue")) << "an equal theme is still stored";

    // Equal waiting settings are saved again and the lists rebuilt (Waiting appears once a marker counts).
    prefs.remove(WaitingSettings::preferenceKey);
    s.setWaitingSettings(s.waitingSettings());
    EXPECT_TRUE(prefs.contains(WaitingSettings::preferenceKey));
    WaitingSettings tag = s.waitingSettings();
    tag.tagEnabled = true;
    s.setWaitingSettings(tag);
    EXPECT_TRUE(s.listReader().lists().contains(TaskList::waiting()));
    // Selected while it exists, so turning the marker off removes the list that is shown and the
    // selection has to move.
    s.navigation().selectList(QStringLiteral("smart.waiting"));
    tag.tagEnabled = false;
    s.setWaitingSettings(tag);
    EXPECT_FALSE(s.listReader().lists().contains(TaskList::waiting()));
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.today")) << "a vanished list falls back to Today";

    // Equal smart lists are persisted again.
    SmartListDefinition list;
    list.name = QStringLiteral("Work");
    s.listReader().setSmartLists({ list });
    // Stored under the vault's id. Without the removal, loading would find the definitions saved
    // by the assignment before, and the equal one would prove nothing.
    prefs.remove(SmartLists::preferenceKey(vault.id));
    s.listReader().setSmartLists(s.listReader().smartLists());
    EXPECT_EQ(SmartLists::loadAll(vault.id, prefs).definitions, QList<SmartListDefinition> { list });
}

// The names come from the notes in the people folder, without the ending and in lower case:
// People/Ann.md gives "ann". Nullopt means the names aren't in use, either because no folder is
// set or because links are off at a refresh.
TEST_F(ObservedFieldsTest, PeopleNamesFollowTheFolderSettingAndTheVault)
{
    addVault(QStringLiteral("People"),
        { { QStringLiteral("People/Ann.md"), QString() }, { QStringLiteral("People/Bob.md"), QString() } });
    AppState& s = makeState();
    WaitingSettings links = s.waitingSettings();
    links.linksEnabled = true;
    s.setWaitingSettings(links);
    EXPECT_FALSE(s.peopleNames().has_value()) << "no people folder";

    // Set up after links were turned on, so it counts from the folder setting on: one signal for
    // the two names together, none for the refresh that finds them again.
    QSignalSpy spy(&s, &AppState::peopleNamesChanged);
    links.peopleFolder = QStringLiteral("People");
    s.setWaitingSettings(links);
    EXPECT_EQ(s.peopleNames(), (QSet<QString> { QStringLiteral("ann"), QStringLiteral("bob") }));
    EXPECT_EQ(spy.count(), 1);
    s.refreshPeopleNames();
    EXPECT_EQ(spy.count(), 1) << "equal names are not announced";

    // Turning links off with the same folder leaves the names until the next refresh.
    links.linksEnabled = false;
    s.setWaitingSettings(links);
    EXPECT_TRUE(s.peopleNames().has_value());
    s.refreshPeopleNames();
    EXPECT_FALSE(s.peopleNames().has_value());
}

// Follows one task due on 2024-05-04 over midnight: not in Today before, in it after, with no
// change to the note.
TEST_F(ObservedFieldsTest, DayChangesRaiseTheGenerationOnceAndMoveTheLists)
{
    const Vault vault = addVault(
        QStringLiteral("Days"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] tomorrow's 📅 2024-05-04\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    EXPECT_TRUE(s.listReader().listTasks(TaskList::today()).isEmpty());
    QSignalSpy generation(&s.listReader(), &ListReader::indexGenerationChanged);

    s.checkDay();
    EXPECT_EQ(generation.count(), 0) << "same day";
    s.applicationStateChanged(Qt::ApplicationActive);
    prefs.set(QStringLiteral("unrelated"), 1);
    EXPECT_EQ(generation.count(), 0) << "becoming active or a preference change only drops caches";

    // Half a minute past midnight in Berlin is 22:00:30 on 3 May in UTC, so a day counted in UTC
    // would not have changed yet.
    clock.set(QDateTime(QDate(2024, 5, 4), QTime(0, 0, 30), QTimeZone("Europe/Berlin")));
    s.checkDay();
    s.checkDay();
    EXPECT_EQ(generation.count(), 1);
    EXPECT_EQ(s.listReader().listTasks(TaskList::today()).size(), 1) << "due today on the new day";
    EXPECT_EQ(s.listReader().todayDailyNoteURL(), noteURL(vault, QStringLiteral("2024-05-04.md")));
}

// The fields that vault selection and index results write: an equal result or a repeated selection is silent.
TEST_F(ObservedFieldsTest, VaultAndIndexFieldsAnnounceOnlyRealChanges)
{
    const Vault shown = addVault(QStringLiteral("Shown"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] a\n") } });
    const Vault other = addVault(QStringLiteral("Zother"), { { QStringLiteral("b.md"), QStringLiteral("- [ ] b\n") } });
    const QUrl a = noteURL(shown, QStringLiteral("a.md"));
    auto spin = [this] { settle(); };
    auto scanned = [this] { return waitForScan(); };
    // The rows use one call for opposite ends: loadVaults is silent for `vaults` and
    // `vaultUnavailableReason`, yet is the different write for `scannedNoteCount`. Index rows hand
    // the note's own tasks back as the equal result, which needs the note indexed beforehand.
    const QList<PropertyRow> rows {
        { "vaults", on(&AppState::vaultsChanged), [](AppState& s) { s.loadVaults(); },
            [this](AppState& s) {
                temp.mkdir(QStringLiteral("vaults/Third"));
                s.addManualVault(QUrl::fromLocalFile(temp.filePath(QStringLiteral("vaults/Third"))));
            } },
        { "selectedVault", on(&AppState::selectedVaultChanged), [shown](AppState& s) { s.selectVault(shown); },
            [other](AppState& s) { s.selectVault(other); } },
        { "lists", on(&ListReader::listsChanged), [](AppState& s) { s.listReader().buildLists(); },
            [](AppState& s) {
                SmartListDefinition list;
                list.name = QStringLiteral("Work");
                s.listReader().setSmartLists({ list });
            } },
        { "tasksByFile", on(&AppState::tasksByFileChanged),
            [a, spin](AppState& s) {
                s.indexer()->setTasks(s.tasksByFile().value(a)->items(), a);
                // Index results reach the state with a delay, so it has to settle here; otherwise
                // the count could be read before an unwanted signal arrives.
                spin();
            },
            [a, spin](AppState& s) {
                // The box is ticked, so the parsed task differs from the "- [ ] a" on disk, though
                // the file itself isn't touched.
                s.indexer()->setTasks(TaskParser::parse(QStringLiteral("- [x] a\n"), a), a);
                spin();
            } },
        { "isLoading", on(&AppState::isLoadingChanged),
            [a, spin](AppState& s) {
                s.indexer()->setTasks(s.tasksByFile().value(a)->items(), a);
                spin();
            },
            [other](AppState& s) {
                // A vault shown from its cache is not loading: an earlier row may have left one for this vault,
                // depending on whether its scan landed before that row ended.
                if (const std::optional<QString> cache = TaskCache::filePath(other))
                    QFile::remove(*cache);
                // There is no settling after this, unlike in the index writes: the count is to
                // hold the start of loading, and its end could add a second signal.
                s.selectVault(other);
            } },
        { "scannedNoteCount", on(&AppState::scannedNoteCountChanged),
            [a, spin](AppState& s) {
                s.indexer()->setTasks(s.tasksByFile().value(a)->items(), a);
                spin();
            },
            [](AppState& s) { s.loadVaults(); } },
        { "vaultUnavailableReason", on(&AppState::vaultUnavailableReasonChanged), [](AppState& s) { s.loadVaults(); },
            [shown, a](AppState& s) {
                const QString root = shown.path.toLocalFile();
                // With the folder moved away, reparsing a note makes the state notice that the
                // vault can't be reached. The reason arrives later, so the row waits up to 5
                // seconds for it and then moves the folder back. A failed ASSERT in here leaves
                // the lambda alone, not the test.
                ASSERT_TRUE(QDir().rename(root, root + QStringLiteral("-away")));
                s.indexer()->reparse({ a });
                EXPECT_TRUE(QTest::qWaitFor([&] { return s.vaultUnavailableReason().has_value(); }, 5000));
                ASSERT_TRUE(QDir().rename(root + QStringLiteral("-away"), root));
            } },
    };
    for (const PropertyRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Set for every row before its state is made, since some rows select the other vault; the
        // check below confirms the start.
        prefs.set(QStringLiteral("defaultVaultId"), shown.id);
        AppState& s = makeState();
        ASSERT_EQ(s.selectedVault(), shown);
        // The first scan must be in before the spy is attached: its results write several of the
        // watched fields, and the equal writes need the note's tasks.
        ASSERT_TRUE(scanned());
        spin();
        const std::unique_ptr<QSignalSpy> spy = row.spy(s);
        row.writeEqual(s);
        EXPECT_EQ(spy->count(), 0) << "equal write";
        spy->clear();
        row.writeDifferent(s);
        EXPECT_EQ(spy->count(), 1) << "different write";
        spin();
        state.reset();
    }
}
