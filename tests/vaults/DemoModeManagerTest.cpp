/*
 * Seeds a demo vault at a fixed clock time and compares the files on disk with expected Markdown
 * held here as raw strings. The fixture supplies the preferences, the clock and a manager built
 * from both; its helpers list and read whatever the manager has written under the demo folder. The
 * tests then cover seeding again over edited files, moving the clock one day on, and resetting
 * when symbolic links are in the way. The last test feeds the seeded notes from disk through the
 * task parser and checks selected tasks field by field. Dates in the expected text are tied to the
 * clock's day, so changing the start time means changing the strings too.
 */
#include "vaults/DemoModeManager.h"
#include "VaultsFixture.h"
#include "engine/TaskParser.h"
#include "platform/fake/FakeClock.h"

#include <QDirIterator>
#include <QLocale>

using namespace zembra;
using namespace zembra::test;

namespace {
class DemoVault : public VaultsFixture {
protected:
    // The default locale is process-wide state. This body runs after clock and demo are
    // constructed, so US English applies to the calls a test makes on demo, not to their
    // construction.
    DemoVault() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Puts the system locale back so that tests running later in the same process don't inherit US
    // English.
    ~DemoVault() override { QLocale::setDefault(QLocale::system()); }

    // Returns paths relative to the demo folder, such as Work/Hiring.md: the cut at root.size() +
    // 1 drops the folder and the slash after it. The name filter leaves out .obsidian/app.json, so
    // the counts in the tests are counts of notes. A missing folder gives an empty list.
    QStringList notesOnDisk() const
    {
        QStringList out;
        const QString root = AppPaths::demoVaultDir();
        QDirIterator it(root, { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(it.next().mid(root.size() + 1));
        // The directory iterator promises no order, so sorting is what makes the list comparable
        // with a sorted expectation.
        out.sort();
        return out;
    }
    // A file that can't be opened reads as empty bytes, so a missing note shows up as a failed
    // comparison with its expected text.
    QByteArray readDemo(const QString& relative) const
    {
        QFile file(AppPaths::demoVaultDir() + u'/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    FakeClock clock; // 2024-05-03 09:00 UTC
    // Must stay below clock, because members are constructed in declaration order and this one is
    // built from it. It has to follow later changes too: a test advances clock and expects the
    // next seed to use the new day.
    DemoModeManager demo { prefs, clock };
};

// The raw string ends right after the last task with no newline, and the comparison is byte for
// byte, so a trailing newline in the seeded file would fail. Both dates here are the clock's own
// day, which lets the reset test derive the next day's text with one replace.
const char* const kWelcome = R"(# Welcome to Zembra

Every list in the sidebar maps to one Markdown file in this demo vault.
`##` headings inside a file become groups within the list.

## Get started

- [ ] Click any task to open its detail pane
- [ ] Toggle this checkbox by clicking the circle on the left
- [ ] Open **Errands** in the sidebar to see a typical list 🔼
- [ ] Drag a task from one list to another in the sidebar

## Keyboard shortcuts

- [ ] Ctrl+N — add a new task to the focused list
- [ ] Ctrl+P — fuzzy switcher across lists
- [ ] Alt+Left / Alt+Right — back/forward
- [ ] Ctrl+Alt+Super+T — global quick-add to today's daily note 📅 2024-05-03

## Done already

- [x] Set up the demo vault ✅ 2024-05-03)";

// Dates lie on both sides of 2024-05-03: the library books were due three days earlier, the
// recycling two days earlier, and the passport is due seven days later. The indented line under
// the plants has no checkbox, so it counts as a description and not as a task.
const char* const kErrands = R"(# Errands

## Groceries

- [ ] Coffee beans 🔼 #shopping
- [ ] Olive oil
- [ ] Bread, sourdough
- [ ] Lemons #shopping
- [x] Eggs ✅ 2024-05-03

## Around the house

- [ ] Replace kitchen lightbulb 🔽
- [ ] Water plants 🔁 every 3 days
    Big pothos in the living room dries out fastest.
- [ ] Pick up dry cleaning ⏳ 2024-05-05
- [ ] Take out the recycling 🔁 every week 📅 2024-05-01
- [-] Cancel old gym membership

## This week

- [ ] Return library books 📅 2024-04-30 #errands
- [ ] Renew passport 🔺 📅 2024-05-10
- [ ] Book dentist appointment ⏫)";

// The note with nesting: five of its 21 checkboxes are indented subtasks. The sprint demo task has
// a description line followed by subtasks, so the parser must tell the two kinds of indented line
// apart.
const char* const kProjectAlpha = R"(# Project Alpha

## This sprint

- [ ] Finalize API design 🔺 📅 2024-05-05 #project-alpha
    Backend team is blocked until we lock the response schema.
- [/] Set up CI/CD pipeline ⏫
    - [x] Build runner provisioned ✅ 2024-05-03
    - [ ] Add deploy step
    - [ ] Wire status checks to PRs
- [ ] Write API reference docs 🔼 #docs
- [ ] Prepare the sprint demo ⏫ 📅 2024-04-28
    Show the new onboarding flow end to end.
    - [ ] Record a backup video
    - [ ] Book the big meeting room
- [ ] Review onboarding copy 🔼 ⏳ 2024-04-29 📅 2024-05-02
- [ ] Draft the launch blog post ➕ 2024-04-23 ⏳ 2024-04-30 📅 2024-05-07

## Beta launch

- [ ] Recruit 50 beta users ⏳ 2024-05-10
- [ ] Create user onboarding flow #project-alpha
- [ ] Set up #beta-feedback channel
- [ ] Schedule launch retro 📅 2024-05-17

## Blocked

- [ ] Sign-off on the API contract #waiting/sarah 📅 2024-05-04
- [ ] Staging database credentials #waiting/mike ⏳ 2024-05-03
- [ ] Legal review of the beta terms #waiting/sarah
- [ ] Final logo files #waiting/lisa 📅 2024-05-06

## Done

- [x] Lock product brief ✅ 2024-04-30
- [x] Kickoff with Sarah, Mike, Lisa, Tom ✅ 2024-05-02)";

// The daily note for the clock's day; its file name and its heading carry the same date.
const char* const kToday = R"(# 2024-05-03

## Morning

- [ ] Review yesterday's open items 📅 2024-05-03
- [ ] Check inbox 📅 2024-05-03
- [x] Coffee ✅ 2024-05-03

## Focus

- [ ] Ship API design doc for **Project Alpha** 🔺 📅 2024-05-03
- [ ] 30-minute deep work block on docs site 🔼

## Afternoon

- [ ] 1:1 with Sarah ⏳ 2024-05-03
- [ ] Follow up on the Acme invoice ⏳ 2024-05-02
- [ ] Expense approval for the offsite #waiting/tom 📅 2024-05-03
- [ ] Code review queue ⏫
- [ ] Stretch — pair on the deploy step with Mike

## End of day

- [ ] Plan tomorrow's top 3
- [ ] Empty inbox)";

// The daily note for the day before the clock's. One task is still open with a scheduled date that
// has passed.
const char* const kYesterday = R"(# 2024-05-02

## Morning

- [x] Coffee ✅ 2024-05-02
- [ ] Send the weekly status update ⏳ 2024-05-02

## End of day

- [x] Plan tomorrow's top 3 ✅ 2024-05-02)";

// Includes the markers ? and > beside the usual blank and x; the parser test expects both to come
// through unchanged.
const char* const kInbox = R"(# Inbox

Things to triage. Drag them onto another list in the sidebar to file
them, or press Space to mark complete in place.

## To sort

- [ ] Reply to Sarah's email about the launch
- [ ] Read the article on background sync
- [ ] Quote for the boiler service #waiting/alex
- [ ] Buy birthday gift for Alex 📅 2024-05-08
- [ ] Call the vet to schedule annual checkup 🔽
- [?] Should we hire a contractor for the migration?

## Captured this week

- [>] Look into health-savings options — moved to **Project Alpha**
- [x] Cancel old streaming subscription ✅ 2024-05-02)";

// Sits one folder down and has no second-level heading, so its tasks come straight after the
// title.
const char* const kHiring = R"(# Hiring

- [ ] Write the job post for a second designer 🔼
- [ ] Shortlist portfolios
- [ ] Set up the take-home brief
- [x] Agree the salary band with finance ✅ 2024-05-01)";

// Sits two folders down and holds the oldest dates, 20 and 18 days before the clock's day.
const char* const kRetro = R"(# Q3 Retro

- [x] Collect feedback from the team ✅ 2024-04-13
- [x] Write up what to keep and what to drop ✅ 2024-04-15
- [ ] Share the notes with the wider company)";

const char* const kRenovation = R"(# Renovation

## Kitchen

- [ ] Get three quotes for the worktop
- [ ] Pick the tiles 🔼
- [x] Measure the cabinets ✅ 2024-04-27

## Garden

- [ ] Fix the fence panel by the shed
- [ ] Order bulbs for the spring)";
} // namespace

// No seed call is made here: asking for the vaults with demo mode on must itself put the files on
// disk.
TEST_F(DemoVault, SeedingWritesTheNineNotesByteForByte)
{
    prefs.set(QStringLiteral("demoModeEnabled"), true);
    const QList<Vault> vaults = demo.demoVaults();
    // Stops the test on a wrong size, since the lines below index element 0.
    ASSERT_EQ(vaults.size(), 1);
    EXPECT_EQ(vaults[0].id, QStringLiteral("demo-vault"));
    EXPECT_EQ(vaults[0].name, QStringLiteral("Demo Vault"));
    EXPECT_TRUE(vaults[0].isDefault);
    EXPECT_TRUE(vaults[0].isObsidian);
    EXPECT_FALSE(vaults[0].isManual);
    EXPECT_EQ(vaults[0].path, DemoModeManager::demoVaultURL());
    EXPECT_TRUE(Vault::isObsidianFolder(vaults[0].path));
    EXPECT_EQ(readDemo(QStringLiteral(".obsidian/app.json")), QByteArray("{}"));

    // File paths relative to the demo folder, paired with their exact contents. A change to a
    // seeded note has to be repeated in its string above.
    const std::vector<std::pair<QString, const char*>> expected {
        { QStringLiteral("Welcome.md"), kWelcome },
        { QStringLiteral("Errands.md"), kErrands },
        { QStringLiteral("Project Alpha.md"), kProjectAlpha },
        { QStringLiteral("2024-05-03.md"), kToday },
        { QStringLiteral("2024-05-02.md"), kYesterday },
        { QStringLiteral("Inbox.md"), kInbox },
        { QStringLiteral("Work/Hiring.md"), kHiring },
        { QStringLiteral("Work/Archive/Q3 Retro.md"), kRetro },
        { QStringLiteral("Home/Renovation.md"), kRenovation },
    };
    QStringList names;
    for (const auto& [name, text] : expected) {
        names.append(name);
        EXPECT_EQ(readDemo(name), QByteArray(text)) << name.toStdString();
    }
    // Sorted the same way as notesOnDisk, so the comparison also fails on an extra note that the
    // loop above would not notice.
    names.sort();
    EXPECT_EQ(notesOnDisk(), names);
}

// The preference is left unset here, which has to count as off.
TEST_F(DemoVault, DemoModeOffCreatesNothing)
{
    EXPECT_TRUE(demo.demoVaults().isEmpty());
    // Checked after the call above, so it shows that asking for vaults in the off state leaves no
    // folder behind.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::demoVaultDir()));
    EXPECT_FALSE(demo.isActive());
    prefs.set(QStringLiteral("demoModeEnabled"), true);
    // A second manager built on the same preferences must see the setting, so it has to come from
    // the preferences and not from a call made on one manager.
    EXPECT_TRUE(DemoModeManager(prefs, clock).isActive());
}

// Seeding and resetting differ in what they keep. Seeding leaves an existing note alone and adds
// missing ones, while resetting throws the folder's contents away and writes the current set
// again.
TEST_F(DemoVault, SeedKeepsEditsAndAddsNewDaysResetRewritesEverything)
{
    demo.seedDemoVault();
    const QString welcome = AppPaths::demoVaultDir() + QStringLiteral("/Welcome.md");
    // The write helper takes a path relative to the temporary folder, so the absolute path loses
    // that prefix and its slash. This relies on the demo folder lying inside the temporary one.
    temp.write(welcome.mid(temp.path().size() + 1), "edited by the user");
    temp.write(
        (AppPaths::demoVaultDir() + QStringLiteral("/.obsidian/app.json")).mid(temp.path().size() + 1), "{\"x\":1}");

    // Same day, so no new note appears. The edited note survives, but app.json goes back to its
    // seeded content: the rule that keeps edits covers notes and not this settings file.
    demo.seedDemoVault();
    EXPECT_EQ(notesOnDisk().size(), 9);
    EXPECT_EQ(readDemo(QStringLiteral("Welcome.md")), QByteArray("edited by the user"));
    EXPECT_EQ(readDemo(QStringLiteral(".obsidian/app.json")), QByteArray("{}"));

    // 86400 seconds is one day, so the clock now reads 2024-05-04 09:00. The note for the previous
    // day, 2024-05-03.md, already exists, so just one file is added and nine becomes ten.
    clock.advance(86400);
    demo.seedDemoVault();
    EXPECT_EQ(notesOnDisk().size(), 10);
    EXPECT_TRUE(notesOnDisk().contains(QStringLiteral("2024-05-04.md")));

    // Brings the count to eleven. After the reset, this note and 2024-05-02.md must both be gone,
    // leaving seven undated notes and the two daily notes for May 3 and 4.
    temp.write((AppPaths::demoVaultDir() + QStringLiteral("/My own.md")).mid(temp.path().size() + 1), "mine");
    EXPECT_TRUE(demo.resetDemoVault());
    EXPECT_EQ(notesOnDisk().size(), 9);
    // The user's edit is gone and the text is dated by the advanced clock.
    EXPECT_EQ(readDemo(QStringLiteral("Welcome.md")), QByteArray(kWelcome).replace("2024-05-03", "2024-05-04"));
}

TEST_F(DemoVault, ResetDeletesOnlyTheDemoFolder)
{
    const QString data = AppPaths::dataDir();
    const QString sibling = data + QStringLiteral("/Cache/keep.json");
    QDir().mkpath(data + QStringLiteral("/Cache"));
    // Opening for writing creates the file; the temporary object closes it at the end of the
    // statement.
    QFile(sibling).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFileInfo::exists(sibling));

    // A link put in the demo folder's place is removed, never followed.
    const QString precious = makeFolder(QStringLiteral("precious"), false);
    temp.write(QStringLiteral("precious/thesis.md"), "years of work");
    // Works because nothing has been seeded yet: creating a link fails if its name is already
    // taken.
    ASSERT_TRUE(QFile::link(precious, AppPaths::demoVaultDir()));
    EXPECT_TRUE(demo.resetDemoVault());
    // Three results have to hold together: the link's target keeps its file, the link itself is
    // gone, and a real folder with the nine notes stands in its place.
    EXPECT_EQ(temp.read(QStringLiteral("precious/thesis.md")), QByteArray("years of work"));
    EXPECT_FALSE(QFileInfo(AppPaths::demoVaultDir()).isSymLink());
    EXPECT_EQ(notesOnDisk().size(), 9);

    // Links inside the demo folder are removed, not followed.
    ASSERT_TRUE(QFile::link(precious, AppPaths::demoVaultDir() + QStringLiteral("/Linked")));
    // This time the folder is real and already filled, so the reset has to delete its way through
    // the contents and meets the link among them.
    EXPECT_TRUE(demo.resetDemoVault());
    EXPECT_EQ(temp.read(QStringLiteral("precious/thesis.md")), QByteArray("years of work"));
    // Checked last so that it covers both resets.
    EXPECT_TRUE(QFileInfo::exists(sibling));
}

namespace {
// One expected task, written as plain literals. A null date means the task must have none, so a
// date the parser invents fails as surely as one it misses.
struct TaskRow {
    // The note's name without .md, as the manager's note list gives it; it is the lookup key into
    // the parsed results.
    const char* note;
    const char* text; // the start of the task's raw line, after its indentation
    const char* status;
    // 0 for a top-level task, 1 for a subtask directly beneath one.
    int depth;
    const char* due;
    const char* scheduled;
    const char* done;
    int priority; // 0: none
    const char* rule; // nullptr: none
    // Tags without the leading #, compared as a list, so order counts.
    QStringList tags;
};

// Walks the tree depth first and appends a parent before its children. The CI/CD task comes out at
// depth 0, followed by its three subtasks at depth 1.
void flatten(const QList<TaskItem>& tasks, int depth, QList<std::pair<int, TaskItem>>& out)
{
    for (const TaskItem& task : tasks) {
        out.append({ depth, task });
        flatten(task.subtasks, depth + 1, out);
    }
}

// Null becomes an empty optional. Text that isn't an ISO date would give a filled optional holding
// an invalid date, so a typo in a row doesn't pass as "no date".
std::optional<QDate> day(const char* text)
{
    if (!text)
        return std::nullopt;
    return QDate::fromString(QString::fromUtf8(text), Qt::ISODate);
}
} // namespace

TEST_F(DemoVault, EveryDemoTaskParsesAsItsLineShows)
{
    demo.seedDemoVault();
    const QStringList W = { QStringLiteral("waiting/sarah") };
    // A selection, not the full set; the checkbox count below covers the rest. The priority
    // numbers follow the symbols in the notes: 5 for 🔺, 4 for ⏫, 3 for 🔼 and 2 for 🔽.
    const std::vector<TaskRow> rows {
        { "Welcome", "- [ ] Open **Errands**", " ", 0, nullptr, nullptr, nullptr, 3, nullptr, {} },
        { "Welcome", "- [ ] Ctrl+Alt+Super+T", " ", 0, "2024-05-03", nullptr, nullptr, 0, nullptr, {} },
        { "Welcome", "- [x] Set up the demo vault", "x", 0, nullptr, nullptr, "2024-05-03", 0, nullptr, {} },
        { "Errands", "- [ ] Coffee beans", " ", 0, nullptr, nullptr, nullptr, 3, nullptr,
            { QStringLiteral("shopping") } },
        { "Errands", "- [ ] Replace kitchen", " ", 0, nullptr, nullptr, nullptr, 2, nullptr, {} },
        { "Errands", "- [ ] Water plants", " ", 0, nullptr, nullptr, nullptr, 0, "every 3 days", {} },
        { "Errands", "- [ ] Pick up dry", " ", 0, nullptr, "2024-05-05", nullptr, 0, nullptr, {} },
        { "Errands", "- [ ] Take out the recycling", " ", 0, "2024-05-01", nullptr, nullptr, 0, "every week", {} },
        { "Errands", "- [-] Cancel old gym", "-", 0, nullptr, nullptr, nullptr, 0, nullptr, {} },
        { "Errands", "- [ ] Return library", " ", 0, "2024-04-30", nullptr, nullptr, 0, nullptr,
            { QStringLiteral("errands") } },
        { "Errands", "- [ ] Renew passport", " ", 0, "2024-05-10", nullptr, nullptr, 5, nullptr, {} },
        { "Errands", "- [ ] Book dentist", " ", 0, nullptr, nullptr, nullptr, 4, nullptr, {} },
        { "Project Alpha", "- [ ] Finalize API design", " ", 0, "2024-05-05", nullptr, nullptr, 5, nullptr,
            { QStringLiteral("project-alpha") } },
        { "Project Alpha", "- [/] Set up CI/CD", "/", 0, nullptr, nullptr, nullptr, 4, nullptr, {} },
        { "Project Alpha", "- [x] Build runner", "x", 1, nullptr, nullptr, "2024-05-03", 0, nullptr, {} },
        { "Project Alpha", "- [ ] Wire status", " ", 1, nullptr, nullptr, nullptr, 0, nullptr, {} },
        { "Project Alpha", "- [ ] Record a backup", " ", 1, nullptr, nullptr, nullptr, 0, nullptr, {} },
        { "Project Alpha", "- [ ] Review onboarding copy", " ", 0, "2024-05-02", "2024-04-29", nullptr, 3, nullptr,
            {} },
        { "Project Alpha", "- [ ] Draft the launch", " ", 0, "2024-05-07", "2024-04-30", nullptr, 0, nullptr, {} },
        { "Project Alpha", "- [ ] Set up #beta-feedback", " ", 0, nullptr, nullptr, nullptr, 0, nullptr,
            { QStringLiteral("beta-feedback") } },
        { "Project Alpha", "- [ ] Sign-off on the API", " ", 0, "2024-05-04", nullptr, nullptr, 0, nullptr, W },
        { "Project Alpha", "- [ ] Staging database", " ", 0, nullptr, "2024-05-03", nullptr, 0, nullptr,
            { QStringLiteral("waiting/mike") } },
        { "Project Alpha", "- [x] Kickoff", "x", 0, nullptr, nullptr, "2024-05-02", 0, nullptr, {} },
        { "2024-05-03", "- [ ] Ship API design doc", " ", 0, "2024-05-03", nullptr, nullptr, 5, nullptr, {} },
        { "2024-05-03", "- [ ] Expense approval", " ", 0, "2024-05-03", nullptr, nullptr, 0, nullptr,
            { QStringLiteral("waiting/tom") } },
        { "2024-05-02", "- [ ] Send the weekly", " ", 0, nullptr, "2024-05-02", nullptr, 0, nullptr, {} },
        { "Inbox", "- [?] Should we hire", "?", 0, nullptr, nullptr, nullptr, 0, nullptr, {} },
        { "Inbox", "- [>] Look into", ">", 0, nullptr, nullptr, nullptr, 0, nullptr, {} },
        { "Inbox", "- [ ] Call the vet", " ", 0, nullptr, nullptr, nullptr, 2, nullptr, {} },
        { "Work/Hiring", "- [x] Agree the salary", "x", 0, nullptr, nullptr, "2024-05-01", 0, nullptr, {} },
        { "Work/Archive/Q3 Retro", "- [x] Write up what", "x", 0, nullptr, nullptr, "2024-04-15", 0, nullptr, {} },
        { "Home/Renovation", "- [ ] Pick the tiles", " ", 0, nullptr, nullptr, nullptr, 3, nullptr, {} },
    };

    int checkboxLines = 0;
    int parsedTasks = 0;
    QMap<QString, QList<std::pair<int, TaskItem>>> byNote;
    QMap<QString, QStringList> linesByNote;
    // The manager's list supplies just the names here; the text is read back from disk, so the
    // parser gets what seeding really wrote.
    for (const auto& note : DemoModeManager::demoNotes(clock)) {
        const QString path = AppPaths::demoVaultDir() + u'/' + note.name + QStringLiteral(".md");
        const QString text = QString::fromUtf8(readDemo(note.name + QStringLiteral(".md")));
        // Trimming first makes indented subtasks count as well.
        for (const QString& line : text.split(u'\n'))
            checkboxLines += line.trimmed().startsWith(QStringLiteral("- [")) ? 1 : 0;
        QList<std::pair<int, TaskItem>> flat;
        flatten(TaskParser::parse(text, QUrl::fromLocalFile(path)), 0, flat);
        parsedTasks += int(flat.size());
        byNote.insert(note.name, flat);
        linesByNote.insert(note.name, text.split(u'\n'));
    }
    // Guards the tasks that have no row: a checkbox the parser drops, or a task it makes up,
    // shifts the totals apart.
    EXPECT_EQ(parsedTasks, checkboxLines);

    for (const TaskRow& row : rows) {
        const QString key = QString::fromUtf8(row.text);
        // The lookup returns a temporary list; binding it to a const reference keeps it alive for
        // the whole loop body, so the iterators stay valid.
        const auto& flat = byNote.value(QString::fromUtf8(row.note));
        const QStringList lines = linesByNote.value(QString::fromUtf8(row.note));
        // Finds the task through its line index, so a wrong index shows up as a missing or
        // mismatched row. An index out of range yields an empty string, which matches no row. The
        // first match wins, so a row's text must be long enough to be unique in its note.
        const auto it = std::find_if(flat.begin(), flat.end(),
            [&](const auto& entry) { return lines.value(entry.second.lineIndex).trimmed().startsWith(key); });
        // Has to be fatal, because the next line dereferences the iterator.
        ASSERT_NE(it, flat.end()) << row.note << ": " << row.text;
        const TaskItem& task = it->second;
        SCOPED_TRACE(std::string(row.note) + ": " + row.text);
        EXPECT_EQ(task.status.marker(), QString::fromUtf8(row.status));
        EXPECT_EQ(it->first, row.depth);
        EXPECT_EQ(task.due, day(row.due));
        EXPECT_EQ(task.scheduled, day(row.scheduled));
        EXPECT_EQ(task.done, day(row.done));
        // Zero is turned into an empty optional, so a task without a symbol must have no priority
        // at all rather than a default one.
        EXPECT_EQ(task.priority, row.priority ? priorityFromRaw(row.priority) : std::nullopt);
        // Compares the rule's raw text, such as "every 3 days", without the symbol before it.
        EXPECT_EQ(task.recurrence ? std::optional<QString>(task.recurrence->raw) : std::nullopt,
            row.rule ? std::optional<QString>(QString::fromUtf8(row.rule)) : std::nullopt);
        EXPECT_EQ(task.tags, row.tags);
    }

    // Description lines stay with their task.
    const auto& errands = byNote.value(QStringLiteral("Errands"));
    const auto water = std::find_if(errands.begin(), errands.end(),
        [](const auto& e) { return e.second.rawText.contains(QStringLiteral("Water plants")); });
    ASSERT_NE(water, errands.end());
    // The one indented line below the plants task must be attached to it.
    EXPECT_EQ(water->second.descriptionLines.size(), 1);
}
