#pragma once

#include "index/TaskIndex.h"
#include "platform/Expected.h"

#include <QDate>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace zembra {

class AppStateServices;
class Clock;
class Preferences;

// Why a starter folder could not be made.
struct StarterFolderError {
    enum class Kind { FolderNotCreated, InboxNotWritten };
    Kind kind = Kind::FolderNotCreated;
    QString description;
    // The alert title the first-run screens show.
    static QString title() { return QStringLiteral("The folder couldn’t be created"); }
};

// The small routines behind the first-run screens: the starter folder with its example Inbox, the first
// task's text, where quick capture writes, and how many open tasks a scan found.
class StarterFolder {
public:
    static inline const QString inboxFileName = QStringLiteral("Inbox.md");

    // The example inbox, its first two tasks due on `day`.
    static QString starterInboxText(const QDate& day);

    // Creates the folder (and its parents). With addInbox, writes Inbox.md unless an item of that name is
    // already there: an existing inbox is never replaced. True when Inbox.md was written.
    static Expected<bool, StarterFolderError> createStarterFolder(
        const QString& folderPath, bool addInbox, const Clock& clock);

    // The typed first task as stored: "!high" and friends become priority signs, date words after 📅, ⏳ and
    // 🛫 become days, and a due date of today is added when the text has neither 📅 nor ⏳.
    static QString prepareFirstTaskText(const QString& text, const Clock& clock);

    // Where quick capture writes: "Inbox.md" with no vault, today's daily note of an Obsidian vault
    // ("Vault/Daily/2024-05-15.md"), else the vault's Inbox.md.
    static QString captureTargetLabel(const AppStateServices& app, const Preferences& preferences, const Clock& clock);

    // The first non-hidden subfolder by name, digits compared as numbers, letter case ignored.
    static std::optional<QString> firstSubfolder(const QString& folderPath);

    // (open tasks, open tasks for today) over every task at every depth; closed tasks are skipped but their
    // subtasks are visited.
    static std::pair<int, int> countOpenTasks(
        const TasksByFile& tasksByFile, const std::optional<QUrl>& dailyNoteURL, const QDate& today);

    // A short display form of the folder: "iCloud Drive/…", "~/…", or its last two path components.
    static QString starterFolderDisplayPath(const QString& folderPath, const QString& homePath);
};

} // namespace zembra
