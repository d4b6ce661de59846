/*
 * Sets up the first-run folder and works out the texts and numbers shown around it.
 * `createStarterFolder` makes the folder and can write the example inbox into it; the other
 * methods build labels, complete a typed task, pick a subfolder or count tasks from what they are
 * given. The day comes in as an argument or from the `Clock`, so a caller decides what "today"
 * means. No method keeps state, and none has to be called before another.
 */
#include "index/StarterFolder.h"

#include "engine/CaptureText.h"
#include "engine/DatePhrases.h"
#include "engine/SafeFileWriter.h"
#include "index/DailyNoteResolver.h"
#include "platform/Clock.h"
#include "platform/FileUrl.h"
#include "vaults/WikiLinkHandler.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>

namespace zembra {

namespace {

// This one is appended to the home path, hence its leading slash. The container path below is
// searched for anywhere in a path, so it is recognised under any home folder.
const QString kCloudDocs = QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs");
const QString kContainerDocuments = QStringLiteral("Mobile Documents/iCloud~com~quarnel~zembra/Documents");

QString standardisedPath(const QString& path)
{
    // Works on the text alone: "..", doubled slashes and a trailing slash go, but links are not
    // resolved and nothing needs to exist. The prefix tests in this class rely on the trailing
    // slash being gone.
    return QDir::cleanPath(path);
}

// Open tasks at every level, and those of them due (or else scheduled) today or, undated, in today's daily note.
void countTasks(
    const TaskBlock& block, const std::optional<QUrl>& dailyNoteURL, const QDate& today, std::pair<int, int>& counts)
{
    // Both sides are normalised so that "a/../b.md" equals "b.md". Without a daily note this is
    // false, and undated tasks then never count for today.
    const bool inDailyNote = dailyNoteURL
        && block.url().adjusted(QUrl::NormalizePathSegments) == dailyNoteURL->adjusted(QUrl::NormalizePathSegments);
    const TaskBlock::Day day = TaskBlock::dayNumber(today);
    for (int task = 0; task < block.size(); ++task) {
        // Subtasks have indexes of their own in the block, so skipping a closed task does not skip
        // them.
        if (block.isClosed(task))
            continue;
        ++counts.first;
        const TaskBlock::Day due = block.day(task, TaskBlock::Due);
        const TaskBlock::Day scheduled = block.day(task, TaskBlock::Scheduled);
        const bool undated = due == TaskBlock::kNoDay && scheduled == TaskBlock::kNoDay;
        // Either date may match: on 15 May, a task due on the 20th and scheduled for the 15th
        // counts, while one due on the 14th alone does not, even in the daily note. Checking `day`
        // against kNoDay stops a missing due or scheduled date from equalling a missing today.
        if ((!undated && day != TaskBlock::kNoDay && (due == day || scheduled == day)) || (undated && inDailyNote))
            ++counts.second;
    }
}

} // namespace

QString StarterFolder::starterInboxText(const QDate& day)
{
    // The C locale keeps the date in plain digits whatever the user's language.
    const QString d = QLocale::c().toString(day, QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("# Inbox\n\n- [ ] Try ") + QStringLiteral("Zembra") + QStringLiteral(" 📅 ") + d
        + QStringLiteral("\n- [ ] Write a task in any .md file in this folder ⏫ 📅 ") + d
        + QStringLiteral("\n- [ ] Open this folder in Obsidian (optional)\n");
}

QString StarterFolder::prepareFirstTaskText(const QString& text, const Clock& clock)
{
    // Read once, so that both steps use the same day even when midnight passes between them.
    const QDate today = clock.today();
    const QString result = expandInlineShortcuts(text, today);
    return appendDefaultDueDate(result, 0, today);
}

QString StarterFolder::captureTargetLabel(
    const AppStateServices& app, const Preferences& preferences, const Clock& clock)
{
    const std::optional<Vault> vault = app.selectedVault();
    if (!vault)
        return inboxFileName;
    if (!vault->isObsidian)
        return vault->name + QLatin1Char('/') + inboxFileName;
    const DailyNoteResolver::Source source = DailyNoteResolver::source(*vault, preferences);
    const QUrl note = DailyNoteResolver::noteURL(*vault, source, clock.now().toLocalTime());
    // With both paths cleaned, the cut below lands on the slash after the vault folder:
    // "/v/Notes/Daily/a.md" in the vault "Notes" at "/v/Notes" gives "Notes/Daily/a.md".
    const QString notePath = standardisedPath(note.path());
    const QString vaultPath = standardisedPath(vault->path.path());
    if (notePath.startsWith(vaultPath))
        return vault->name + notePath.mid(vaultPath.size());
    return vault->name + QLatin1Char('/') + note.fileName();
}

Expected<bool, StarterFolderError> StarterFolder::createStarterFolder(
    const QString& folderPath, bool addInbox, const Clock& clock)
{
    // `mkpath` also succeeds when the folder is already there, so a second call is no error.
    if (!QDir().mkpath(folderPath) || !QFileInfo(folderPath).isDir())
        return unexpected(StarterFolderError { StarterFolderError::Kind::FolderNotCreated,
            QStringLiteral("The folder “%1” could not be created.").arg(folderPath) });
    if (!addInbox)
        return false;
    const QString inboxPath = QDir(folderPath).filePath(inboxFileName);
    // Never replaces or writes through an Inbox.md (or a dangling link) that is there; a failed write leaves none.
    auto created = SafeFileWriter::create(starterInboxText(clock.today()), fileUrl(inboxPath));
    if (!created) {
        const SafeFileWriter::Error& error = created.error();
        // An item already holding the name is a normal outcome, reported as false and not as an
        // error. On any other failure the folder made above stays, and a later call can try again.
        if (error.isConflict() || error.io().code == EEXIST)
            return false;
        return unexpected(StarterFolderError { StarterFolderError::Kind::InboxNotWritten, error.description() });
    }
    return true;
}

std::optional<QString> StarterFolder::firstSubfolder(const QString& folderPath)
{
    // Left unsorted because one pass for the smallest name is enough. A folder that does not exist
    // gives an empty list, and so no subfolder.
    const QFileInfoList entries = QDir(folderPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    // The user's collation; the bare C locale has no numeric collation, so it falls back to English.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::optional<QFileInfo> best;
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        // With numeric mode "Notes 2" comes before "Notes 10". Between names that compare equal,
        // the first one met stays.
        if (!best || collator.compare(entry.fileName(), best->fileName()) < 0)
            best = entry;
    }
    if (!best)
        return std::nullopt;
    return best->filePath();
}

std::pair<int, int> StarterFolder::countOpenTasks(
    const TasksByFile& tasksByFile, const std::optional<QUrl>& dailyNoteURL, const QDate& today)
{
    std::pair<int, int> counts { 0, 0 };
    // A file's entry may hold a null block, which has nothing to count.
    for (auto it = tasksByFile.cbegin(); it != tasksByFile.cend(); ++it)
        if (it.value())
            countTasks(*it.value(), dailyNoteURL, today, counts);
    return counts;
}

QString StarterFolder::starterFolderDisplayPath(const QString& folderPath, const QString& homePath)
{
    const QString path = standardisedPath(folderPath);
    const QString fragment = QLatin1Char('/') + kContainerDocuments;
    // Tested before the home folder, which would otherwise claim these paths and show them as
    // "~/Library/…". The part after the fragment keeps its slash: "…/Documents/Work" becomes
    // "iCloud Drive/Zembra/Work".
    const qsizetype at = path.indexOf(fragment);
    if (at >= 0)
        return QStringLiteral("iCloud Drive/Zembra") + path.mid(at + fragment.size());
    const QString home = standardisedPath(homePath);
    const QString drive = home + kCloudDocs;
    if (path.startsWith(drive + QLatin1Char('/')))
        return QStringLiteral("iCloud Drive") + path.mid(drive.size());
    // The added slash keeps "/Users/me2" from passing as part of "/Users/me".
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    // For paths outside the home folder: "/mnt/data/notes" gives "data/notes", "/notes" gives
    // "notes", and "/" has no parts and is returned as it is.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() <= 1)
        return parts.isEmpty() ? path : parts.front();
    return parts[parts.size() - 2] + QLatin1Char('/') + parts.back();
}

} // namespace zembra
