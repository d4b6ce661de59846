/*
 * Builds a small vault of example Markdown notes on disk and can wipe and rebuild it. Asking for
 * the vault seeds it when its folder is missing: seeding creates the folders and a minimal
 * settings file, then writes each generated note unless a file of that name exists. A reset first
 * proves that the path is the app's own folder, deletes it and runs the same seeding. The note
 * texts are generated afresh from the clock on each seeding, so their dates are relative to that
 * day. Write failures are discarded along the way.
 */
#include "vaults/DemoModeManager.h"

#include "engine/SafeFileWriter.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/FileSave.h"
#include "platform/FileUrl.h"
#include "platform/KeyBindings.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

namespace {
// Blank lines around headings: exactly one after every heading and one before every heading but the first
// line (two headings in a row share one).
QString layout(const QStringList& lines)
{
    // Each heading appends its own blank line, so a heading that follows another finds an empty
    // last entry and adds none. "# A", "## B", "- x" becomes "# A", "", "## B", "", "- x". The
    // lines are joined without a final newline.
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // Only a "#" in the first column counts, so a task that ends in "#shopping" is not taken
        // for a heading.
        const bool heading = line.startsWith(u'#');
        // From the second line on, out holds at least one entry, which constLast needs; the test
        // on i must therefore come first.
        if (heading && i > 0 && !out.constLast().isEmpty())
            out.append(QString());
        out.append(line);
        if (heading)
            out.append(QString());
    }
    return out.join(u'\n');
}

// Uses lstat, so a symbolic link counts as an item even when its target is gone. Any failure of
// the call, such as a folder that may not be searched, reads as "not there".
bool itemExists(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
} // namespace

// Keeps references to both services, so they must outlive this object. The switch is copied once
// here; a later change of the preference does not reach m_active until someone calls setActive.
DemoModeManager::DemoModeManager(Preferences& preferences, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_active(preferences.get(kDemoModeEnabled))
{
}

void DemoModeManager::setActive(bool active)
{
    // An unchanged value emits nothing, which keeps a two-way property binding from looping.
    if (m_active == active)
        return;
    // Set before the signal, so a slot that reads isActive sees the new value.
    m_active = active;
    Q_EMIT isActiveChanged(active);
}

QUrl DemoModeManager::demoVaultURL()
{
    return fileUrl(AppPaths::demoVaultDir());
}

// Asks the stored preference, not m_active: after setActive(true) alone, with the key still off,
// this list stays empty.
QList<Vault> DemoModeManager::demoVaults()
{
    if (!m_preferences.get(kDemoModeEnabled))
        return {};
    return { demoVault() };
}

Vault DemoModeManager::demoVault()
{
    // Only the folder itself is tested. An existing folder is used as it is, even when notes in it
    // were edited or deleted, so what the user did to the demo survives the next launch.
    if (!itemExists(AppPaths::demoVaultDir()))
        seedDemoVault();
    return Vault { QStringLiteral("demo-vault"), demoVaultName(), demoVaultURL(), true, false, true };
}

// May run on a folder that already exists. The settings file is then replaced, while notes that
// exist are kept. On a later day it also adds the daily notes for the new dates beside the old
// ones.
void DemoModeManager::seedDemoVault()
{
    // The vault folder comes first and the settings folder next, because the file written after
    // them needs its parent to exist.
    const QString folder = AppPaths::demoVaultDir();
    QDir().mkpath(folder);
    QDir().mkpath(folder + QStringLiteral("/.obsidian"));
    (void)FileSave::replaceAtomically(folder + QStringLiteral("/.obsidian/app.json"), QByteArrayView("{}"));
    writeDemoNotes();
}

bool DemoModeManager::resetDemoVault()
{
    // Both paths are compared as text, so a trailing slash or a ".." in the demo path is enough to
    // refuse. The count of path parts is a last guard: "/id/DemoVault" has two parts and is
    // refused, "/data/id/DemoVault" has three and can pass.
    const QString folder = AppPaths::demoVaultDir();
    const QString data = AppPaths::dataDir();
    const QString expectedTail = QLatin1Char('/') + AppPaths::bundleIdentifier() + QStringLiteral("/DemoVault");
    // Only the app's own demo folder: an absolute, clean path ending in <bundle id>/DemoVault, directly inside
    // the data folder, never the root or a folder of the user's.
    if (!QDir::isAbsolutePath(folder) || QDir::cleanPath(folder) != folder || !folder.endsWith(expectedTail)
        || QDir::cleanPath(data + QStringLiteral("/DemoVault")) != folder
        || folder.split(u'/', Qt::SkipEmptyParts).size() < 3)
        return false;

    // lstat describes the item itself. With stat, a link to a directory would look like a
    // directory and the recursive delete would be aimed at the target's contents; here it fails
    // S_ISDIR and only the link is unlinked. When nothing is there, the deletion is skipped.
    struct stat st { };
    if (::lstat(QFile::encodeName(folder).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            QDir(folder).removeRecursively(); // removes links inside, never what they point to
        else
            ::unlink(QFile::encodeName(folder).constData());
    }
    // Must follow the deletion, since seeding keeps notes it finds and would leave edited ones
    // unchanged. True means that the location was accepted, not that each file was deleted or
    // written.
    seedDemoVault();
    return true;
}

// A note that cannot be written does not stop the ones after it.
void DemoModeManager::writeDemoNotes()
{
    for (const DemoNote& note : demoNotes(m_clock))
        writeDemoNote(note.name, note.text);
}

void DemoModeManager::writeDemoNote(const QString& name, const QString& text)
{
    // The name may hold folders: "Work/Archive/Q3 Retro" gives the file "Q3 Retro.md", and the
    // next step creates "Work/Archive" for it. The name is joined to the vault path unchecked, so
    // callers must pass a relative one.
    const QString path = AppPaths::demoVaultDir() + QLatin1Char('/') + name + QStringLiteral(".md");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A note that is already there stays as it is.
    (void)SafeFileWriter::create(text, fileUrl(path));
}

QList<DemoModeManager::DemoNote> DemoModeManager::demoNotes(const Clock& clock)
{
    // Read once, so that all dates in the set agree even if midnight passes while the list is
    // built.
    const QDate today = clock.today();
    const QLocale posix = QLocale::c();
    // Day offset to ISO date, negative for the past: on 1 March of a common year d(-1) ends in
    // "02-28". The C locale keeps the digits ASCII whatever the user's language.
    auto d = [&](int n) { return posix.toString(today.addDays(n), QStringLiteral("yyyy-MM-dd")); };
    // Keys as the app binds them on this desktop.
    const auto key = [](const char* portable) { return keys::displayText(portable); };
    // Today's date as the daily note's file name, heading and task dates. It is formatted with the
    // user's default locale, unlike d.
    const QString N = QLocale().toString(today, QStringLiteral("yyyy-MM-dd"));
    // Indents a line under the task above it, as a subtask when it starts with a checkbox or else
    // as text belonging to that task.
    const QString four = QStringLiteral("    ");

    QList<DemoNote> notes;
    notes.append({ QStringLiteral("Welcome"),
        layout({
            QStringLiteral("# Welcome to Zembra"),
            QStringLiteral("Every list in the sidebar maps to one Markdown file in this demo vault."),
            QStringLiteral("`##` headings inside a file become groups within the list."),
            QStringLiteral("## Get started"),
            QStringLiteral("- [ ] Click any task to open its detail pane"),
            QStringLiteral("- [ ] Toggle this checkbox by clicking the circle on the left"),
            QStringLiteral("- [ ] Open **Errands** in the sidebar to see a typical list 🔼"),
            QStringLiteral("- [ ] Drag a task from one list to another in the sidebar"),
            QStringLiteral("## Keyboard shortcuts"),
            QStringLiteral("- [ ] ") + key(keys::kNewTask) + QStringLiteral(" — add a new task to the focused list"),
            QStringLiteral("- [ ] ") + key(keys::kSwitchList) + QStringLiteral(" — fuzzy switcher across lists"),
            QStringLiteral("- [ ] ") + key(keys::kBack) + QStringLiteral(" / ") + key(keys::kForward)
                + QStringLiteral(" — back/forward"),
            QStringLiteral("- [ ] ") + key(keys::kQuickAdd)
                + QStringLiteral(" — global quick-add to today's daily note 📅 ") + d(0),
            QStringLiteral("## Done already"),
            QStringLiteral("- [x] Set up the demo vault ✅ ") + d(0),
        }) });
    // Mixes past and coming dates: the recycling was due two days ago and the library books three,
    // the passport is due in seven. One task is cancelled with "[-]", and repeating tasks appear
    // with and without a date.
    notes.append({ QStringLiteral("Errands"),
        layout({
            QStringLiteral("# Errands"),
            QStringLiteral("## Groceries"),
            QStringLiteral("- [ ] Coffee beans 🔼 #shopping"),
            QStringLiteral("- [ ] Olive oil"),
            QStringLiteral("- [ ] Bread, sourdough"),
            QStringLiteral("- [ ] Lemons #shopping"),
            QStringLiteral("- [x] Eggs ✅ ") + d(0),
            QStringLiteral("## Around the house"),
            QStringLiteral("- [ ] Replace kitchen lightbulb 🔽"),
            QStringLiteral("- [ ] Water plants 🔁 every 3 days"),
            four + QStringLiteral("Big pothos in the living room dries out fastest."),
            QStringLiteral("- [ ] Pick up dry cleaning ⏳ ") + d(2),
            QStringLiteral("- [ ] Take out the recycling 🔁 every week 📅 ") + d(-2),
            QStringLiteral("- [-] Cancel old gym membership"),
            QStringLiteral("## This week"),
            QStringLiteral("- [ ] Return library books 📅 ") + d(-3) + QStringLiteral(" #errands"),
            QStringLiteral("- [ ] Renew passport 🔺 📅 ") + d(7),
            QStringLiteral("- [ ] Book dentist appointment ⏫"),
        }) });
    // The richest note: a task in progress with "[/]", nested subtasks beside plain text, and
    // "#waiting/" tags with a person's name. The blog post carries a created, a scheduled and a
    // due date at once, at offsets -10, -3 and 4.
    notes.append({ QStringLiteral("Project Alpha"),
        layout({
            QStringLiteral("# Project Alpha"),
            QStringLiteral("## This sprint"),
            QStringLiteral("- [ ] Finalize API design 🔺 📅 ") + d(2) + QStringLiteral(" #project-alpha"),
            four + QStringLiteral("Backend team is blocked until we lock the response schema."),
            QStringLiteral("- [/] Set up CI/CD pipeline ⏫"),
            four + QStringLiteral("- [x] Build runner provisioned ✅ ") + d(0),
            four + QStringLiteral("- [ ] Add deploy step"),
            four + QStringLiteral("- [ ] Wire status checks to PRs"),
            QStringLiteral("- [ ] Write API reference docs 🔼 #docs"),
            QStringLiteral("- [ ] Prepare the sprint demo ⏫ 📅 ") + d(-5),
            four + QStringLiteral("Show the new onboarding flow end to end."),
            four + QStringLiteral("- [ ] Record a backup video"),
            four + QStringLiteral("- [ ] Book the big meeting room"),
            QStringLiteral("- [ ] Review onboarding copy 🔼 ⏳ ") + d(-4) + QStringLiteral(" 📅 ") + d(-1),
            QStringLiteral("- [ ] Draft the launch blog post ➕ ") + d(-10) + QStringLiteral(" ⏳ ") + d(-3)
                + QStringLiteral(" 📅 ") + d(4),
            QStringLiteral("## Beta launch"),
            QStringLiteral("- [ ] Recruit 50 beta users ⏳ ") + d(7),
            QStringLiteral("- [ ] Create user onboarding flow #project-alpha"),
            QStringLiteral("- [ ] Set up #beta-feedback channel"),
            QStringLiteral("- [ ] Schedule launch retro 📅 ") + d(14),
            QStringLiteral("## Blocked"),
            QStringLiteral("- [ ] Sign-off on the API contract #waiting/sarah 📅 ") + d(1),
            QStringLiteral("- [ ] Staging database credentials #waiting/mike ⏳ ") + d(0),
            QStringLiteral("- [ ] Legal review of the beta terms #waiting/sarah"),
            QStringLiteral("- [ ] Final logo files #waiting/lisa 📅 ") + d(3),
            QStringLiteral("## Done"),
            QStringLiteral("- [x] Lock product brief ✅ ") + d(-3),
            QStringLiteral("- [x] Kickoff with Sarah, Mike, Lisa, Tom ✅ ") + d(-1),
        }) });
    // Named after the day of seeding, so it serves as today's daily note only on that day.
    notes.append({ N,
        layout({
            QStringLiteral("# ") + N,
            QStringLiteral("## Morning"),
            QStringLiteral("- [ ] Review yesterday's open items 📅 ") + N,
            QStringLiteral("- [ ] Check inbox 📅 ") + N,
            QStringLiteral("- [x] Coffee ✅ ") + N,
            QStringLiteral("## Focus"),
            QStringLiteral("- [ ] Ship API design doc for **Project Alpha** 🔺 📅 ") + N,
            QStringLiteral("- [ ] 30-minute deep work block on docs site 🔼"),
            QStringLiteral("## Afternoon"),
            QStringLiteral("- [ ] 1:1 with Sarah ⏳ ") + N,
            QStringLiteral("- [ ] Follow up on the Acme invoice ⏳ ") + d(-1),
            QStringLiteral("- [ ] Expense approval for the offsite #waiting/tom 📅 ") + N,
            QStringLiteral("- [ ] Code review queue ⏫"),
            QStringLiteral("- [ ] Stretch — pair on the deploy step with Mike"),
            QStringLiteral("## End of day"),
            QStringLiteral("- [ ] Plan tomorrow's top 3"),
            QStringLiteral("- [ ] Empty inbox"),
        }) });
    // Yesterday's daily note, with one task left open so that there is unfinished work from an
    // earlier day.
    notes.append({ d(-1),
        layout({
            QStringLiteral("# ") + d(-1),
            QStringLiteral("## Morning"),
            QStringLiteral("- [x] Coffee ✅ ") + d(-1),
            QStringLiteral("- [ ] Send the weekly status update ⏳ ") + d(-1),
            QStringLiteral("## End of day"),
            QStringLiteral("- [x] Plan tomorrow's top 3 ✅ ") + d(-1),
        }) });
    // The two lines of introduction form one Markdown paragraph, since layout puts no blank line
    // between plain lines. The markers "[?]" and "[>]" appear only in this note.
    notes.append({ QStringLiteral("Inbox"),
        layout({
            QStringLiteral("# Inbox"),
            QStringLiteral("Things to triage. Drag them onto another list in the sidebar to file"),
            QStringLiteral("them, or press ") + key(keys::kToggleDone) + QStringLiteral(" to mark complete in place."),
            QStringLiteral("## To sort"),
            QStringLiteral("- [ ] Reply to Sarah's email about the launch"),
            QStringLiteral("- [ ] Read the article on background sync"),
            QStringLiteral("- [ ] Quote for the boiler service #waiting/alex"),
            QStringLiteral("- [ ] Buy birthday gift for Alex 📅 ") + d(5),
            QStringLiteral("- [ ] Call the vet to schedule annual checkup 🔽"),
            QStringLiteral("- [?] Should we hire a contractor for the migration?"),
            QStringLiteral("## Captured this week"),
            QStringLiteral("- [>] Look into health-savings options — moved to **Project Alpha**"),
            QStringLiteral("- [x] Cancel old streaming subscription ✅ ") + d(-1),
        }) });
    // The first note inside a folder; its heading is "Hiring", without the folder part of the
    // name.
    notes.append({ QStringLiteral("Work/Hiring"),
        layout({
            QStringLiteral("# Hiring"),
            QStringLiteral("- [ ] Write the job post for a second designer 🔼"),
            QStringLiteral("- [ ] Shortlist portfolios"),
            QStringLiteral("- [ ] Set up the take-home brief"),
            QStringLiteral("- [x] Agree the salary band with finance ✅ ") + d(-2),
        }) });
    // Two folders deep, and mostly finished work with done dates about three weeks back.
    notes.append({ QStringLiteral("Work/Archive/Q3 Retro"),
        layout({
            QStringLiteral("# Q3 Retro"),
            QStringLiteral("- [x] Collect feedback from the team ✅ ") + d(-20),
            QStringLiteral("- [x] Write up what to keep and what to drop ✅ ") + d(-18),
            QStringLiteral("- [ ] Share the notes with the wider company"),
        }) });
    notes.append({ QStringLiteral("Home/Renovation"),
        layout({
            QStringLiteral("# Renovation"),
            QStringLiteral("## Kitchen"),
            QStringLiteral("- [ ] Get three quotes for the worktop"),
            QStringLiteral("- [ ] Pick the tiles 🔼"),
            QStringLiteral("- [x] Measure the cabinets ✅ ") + d(-6),
            QStringLiteral("## Garden"),
            QStringLiteral("- [ ] Fix the fence panel by the shed"),
            QStringLiteral("- [ ] Order bulbs for the spring"),
        }) });
    return notes;
}

} // namespace zembra
