#pragma once

#include "engine/SmartListDefinition.h"
#include "engine/TaskList.h"
#include "engine/TaskModel.h"
#include "engine/Vault.h"
#include "index/DailyNoteResolver.h"
#include "index/TaskIndex.h"
#include "index/TasksByFile.h"
#include "index/WaitingOn.h"
#include "platform/OneShotTimer.h"
#include "state/FolderTree.h"
#include "state/TaskTable.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zembra {

class Clock;
class DockBadge;
class Navigation;
class Preferences;

// The sidebar's lists and what is read from them: the built-in, smart and note lists of the shown vault, the
// search text and tag filter of the shown list, the index of the day's lists with its memo of derived values,
// the folder counts of the sidebar and the launcher badge. It reads the task table and the vault from the vault
// side, which tells it of every table change, and the shown list and the selection from the navigation. Main
// thread; the static functions are pure and safe on any thread.
class ListReader final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<zembra::TaskList> lists READ lists NOTIFY listsChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(std::optional<QString> tagFilter READ tagFilter WRITE setTagFilter NOTIFY tagFilterChanged)
    Q_PROPERTY(
        QList<zembra::SmartListDefinition> smartLists READ smartLists WRITE setSmartLists NOTIFY smartListsChanged)
    Q_PROPERTY(int indexGeneration READ indexGeneration NOTIFY indexGenerationChanged)

public:
    // What the lists are read from; the vault side owns it, and it outlives the reader.
    struct Sources {
        const TasksByFile& table;
        const std::optional<Vault>& vault;
        const WaitingSettings& waiting;
        const std::optional<QSet<QString>>& peopleNames;
    };

    struct Dependencies {
        Preferences& preferences;
        const Clock& clock;
        DockBadge& dockBadge;
        Navigation& navigation;
        // Waits out the grace of a shown note that lost its tasks (none: a timer of the reader's own).
        OneShotTimer* goneNoteTimer = nullptr;
        // Makes the note lists of a vault of more than kMainThreadNoteListLimit notes, and their folder tree, on
        // a worker (none: every vault's on the main thread, before buildLists returns).
        std::function<void(std::function<void()>)> noteListExecutor;
    };

    // A vault of at most this many top-level tasks is indexed on the main thread; a larger one in the background.
    static constexpr qsizetype kMainThreadIndexLimit = 2000;

    // A vault of at most this many notes with tasks has its note lists made on the main thread; a larger one on
    // the note list executor, when there is one.
    static constexpr qsizetype kMainThreadNoteListLimit = 2000;

    // How long the shown note's list stays when another program empties or removes the note: a sync tool or an
    // editor that saves in place writes it again within this time.
    static constexpr std::chrono::milliseconds kGoneNoteGrace { 5000 };

    // At most this many changed notes are applied to the index one by one; beyond it the index is rebuilt.
    static constexpr qsizetype kPendingFilesLimit = 32;

    // `indexBuildExecutor` runs a background index build; none: a thread of the reader's own pool.
    ListReader(Dependencies dependencies, Sources sources,
        std::function<void(std::function<void()>)> indexBuildExecutor = {}, QObject* parent = nullptr);
    ~ListReader() override;

    // Where work on a large vault's lists runs (none: on the main thread).
    const std::function<void(std::function<void()>)>& noteListExecutor() const { return m_deps.noteListExecutor; }

    // ---- Observed fields
    const QList<TaskList>& lists() const { return m_lists; }
    const QString& searchQuery() const { return m_searchQuery; }
    void setSearchQuery(QString query);
    const std::optional<QString>& tagFilter() const { return m_tagFilter; }
    void setTagFilter(std::optional<QString> tag);
    const QList<SmartListDefinition>& smartLists() const { return m_smartLists; }
    // Every assignment stores the lists for the selected vault and rebuilds the sidebar's lists.
    void setSmartLists(QList<SmartListDefinition> lists);
    int indexGeneration() const { return m_indexGeneration; }

    // ---- What the vault side tells
    // The table changed by `diff` (already applied to the table).
    void tableChanged(const TaskTable::Diff& diff);
    // No vault is shown: the lists are emptied.
    void clearLists();
    // This app is writing the note: when that write leaves it without tasks while its list is shown, Today is
    // shown at once instead of waiting for the note to come back.
    void noteWrittenHere(const QUrl& url);
    // The shown note that lost its tasks to another program, while its list waits for them to come back.
    const std::optional<QUrl>& heldNote() const { return m_heldNote; }
    // Loads the vault's stored smart lists, without writing them back, and rebuilds the lists.
    void loadSmartLists(const QString& vaultId);
    // A new day: the daily note is looked up again and every derived list is read again.
    void dayDidChange();
    // The daily note's settings may have changed: it is looked up again at the next read.
    void clearDailyNoteCaches();

    // ---- Lists and smart lists
    // The built-in and smart lists, then one list per note with tasks in title order. When the set of notes
    // changed in a vault too large for the main thread, the note lists shown before (of the same vault, else
    // none) stay until the new ones, made on the note list executor, are installed.
    void buildLists();
    // The note lists of the table's notes with tasks (and of `heldNote`, when given), in title order. Safe on any
    // thread.
    static QList<TaskList> noteLists(const TasksByFile& table, const std::optional<QUrl>& heldNote);
    // What storing the smart lists came to.
    enum class SmartListsWrite {
        Stored, // stored for the selected vault (nothing to store without one)
        StoredKeptAside, // stored, after the earlier value, which could not be read, was kept under a key of its own
        Failed, // nothing could be stored
    };
    SmartListsWrite persistSmartLists();
    // Both put the lists back as they were when they cannot be stored. A new list is shown.
    SmartListsWrite saveSmartList(const SmartListDefinition& definition);
    SmartListsWrite deleteSmartList(const QUuid& id);
    // The selected vault's stored smart lists could not be read; the next save keeps them aside first.
    bool smartListsUnreadable() const { return m_smartListsUnreadable; }
    // The shown list, and the selected task as the table holds it.
    std::optional<TaskList> currentList() const;
    std::optional<TaskItem> selectedTask() const;

    // ---- The sidebar's reads
    // The built-in lists, and the smart lists, in the order they stand in `lists`.
    QList<TaskList> builtInLists() const;
    QList<TaskList> customLists() const;
    // The note lists of the selected vault in its folder hierarchy; rebuilt only when the vault or `lists` change.
    const FolderNode& sidebarTree();
    // Open top-level tasks in the folder's notes and in every note below it, memoised per index version.
    int openTaskCount(const FolderNode& node);
    // Every folder (vault-relative) holding a note with tasks directly or below it, in name order.
    QStringList smartListFolders() const;

    // ---- Derived lists
    // The index of the selected vault's lists for today, built or brought up to date as needed. A vault of more
    // than kMainThreadIndexLimit top-level tasks is built in the background: until that build is installed the
    // previous index of the same vault is kept, or an empty placeholder stands in.
    TaskIndex& currentTaskIndex();
    // The index currentTaskIndex() last returned, as a handle: while it locks to the same object, that index was
    // only updated in place (note by note), never replaced.
    std::weak_ptr<const TaskIndex> taskIndexHandle() const { return m_taskIndex; }
    // The tasks of one list as rows of handles into the note blocks (a note list: the note's top-level tasks
    // in file order), unfiltered. Nothing is copied per task; a row's TaskItem is made only when asked for.
    TaskRows listTasks(const TaskList& list);
    // The tasks of one list read from `index`, narrowed by the search text and the tag filter.
    TaskRows listTasksFromIndex(const TaskList& list, const TaskIndex& index);
    // The tasks of the shown list after search and tag filter, memoised.
    TaskRows activeTasks();
    // The shown list's open overdue tasks and its open tasks due today, memoised.
    TaskRows overdueTasks();
    TaskRows dueTasks();
    // Both of the above, made together.
    std::pair<TaskRows, TaskRows> overdueAndDueTasks();
    // The shown list's most frequent tags (subtasks shown included), at most `limit`, memoised.
    QList<std::pair<QString, int>> activeTags(int limit);
    std::optional<DailyNoteResolver::Source> dailyNoteSource();
    std::optional<QUrl> todayDailyNoteURL();

    // ---- The badge
    void updateDockBadge();
    // The badge's number: the shown list's open overdue tasks plus its open tasks due today (a task both
    // overdue and due today counts twice). Kept note by note: after an update only the changed notes' rows
    // are looked at again.
    qsizetype overdueAndDueCount();

    // A value computed at most once per index version and key. The store is typed: a value stored under the
    // key with another type is computed again and replaced.
    template <typename T, typename Compute> T memoized(const QString& key, const Compute& compute)
    {
        if (m_memoVersion != m_derivedVersion) {
            if (!m_memo.isEmpty())
                m_memo.clear();
            m_memoVersion = m_derivedVersion;
        }
        if (const auto found = m_memo.constFind(key); found != m_memo.cend()) {
            if (const T* value = std::any_cast<T>(&found.value()))
                return *value;
        }
        T value = compute();
        m_memo.insert(key, std::any(value));
        return value;
    }
    // A memo key: the name, then each part, separated by "|"; a "|" or "\\" inside a part is escaped, so two
    // different inputs never share a key.
    static QString memoKey(const QString& name, const QStringList& parts);
    // How many values the memo holds (tests).
    qsizetype memoSize() const { return m_memo.size(); }

    // ---- Pure functions over rows, safe on any thread
    // The tasks whose text or tags contain the search text (trimmed of spaces and tabs, any letter case) and
    // that carry the tag (whole, any letter case), or that have a shown subtask that does; kept tasks show
    // only their matching subtasks (and those with matching descendants).
    static TaskRows filterTasks(const TaskRows& tasks, const QString& searchText, const std::optional<QString>& tag);
    // Every tag occurrence over the tasks and their shown subtasks, by exact text, most frequent first.
    static QList<std::pair<QString, int>> tagCounts(const TaskRows& tasks, int limit);
    // The dated tasks by their earliest day (due or scheduled), earliest day first; undated tasks left out.
    static QList<std::pair<QDate, TaskRows>> groupByDay(const TaskRows& tasks);
    // The tasks by the first person they wait on (names equal in any letter case share a group, named as the
    // first task writes it), in name order, then the tasks waiting on nobody in particular.
    static QList<std::pair<std::optional<QString>, TaskRows>> groupByPerson(
        const TaskRows& tasks, const WaitingRule& rule);
    // The Today list of a table for `today`, as an index over the same table and inputs would hold it, without
    // building one.
    static TaskRows tasksInDateWindow(const TasksByFile& table, const std::optional<QUrl>& dailyNoteURL,
        const WaitingRule& waiting, const QDate& today);
    // Open tasks whose due date (else scheduled date) lies before `today`, in the rows' order.
    static TaskRows selectOverdue(const TaskRows& tasks, const QDate& today);
    static qsizetype countOverdue(const TaskRows& tasks, const QDate& today);
    // Open tasks due or scheduled on `today`, or undated in today's daily note, in the rows' order.
    static TaskRows selectDueToday(const TaskRows& tasks, const std::optional<QUrl>& dailyNoteURL, const QDate& today);
    static qsizetype countDueToday(const TaskRows& tasks, const std::optional<QUrl>& dailyNoteURL, const QDate& today);

    // ---- Tests and benchmarks
    // The notes whose tasks changed since the index was built (none: too many, rebuild).
    const std::optional<QSet<QUrl>>& indexPendingFiles() const { return m_indexPendingFiles; }
    // Raised whenever the index is replaced or updated.
    int derivedVersion() const { return m_derivedVersion; }
    // Background builds started so far, and whether one may still be installed.
    quint64 indexBuildCount() const { return m_indexBuildCount; }
    bool isIndexBuildPending() const { return m_indexBuild.has_value(); }
    // Whether note lists being made on the executor may still be installed.
    bool isNoteListBuildPending() const { return m_noteListBuild.has_value(); }

Q_SIGNALS:
    void listsChanged();
    void searchQueryChanged();
    void tagFilterChanged();
    void smartListsChanged();
    void indexGenerationChanged();
    // Any input of currentTaskIndex() changed (table, vault, waiting settings, people, smart lists, day):
    // views that read lists or counts read them again.
    void indexInputsChanged();

private:
    void setLists(QList<TaskList> lists);
    // Stores the lists without writing them (loading a vault's lists never writes).
    bool assignSmartLists(QList<SmartListDefinition> lists);
    void raiseIndexGeneration();
    // The entry of `lists` with this id.
    std::optional<TaskList> listWithId(const QString& id) const;
    // The shown note list's hold after a table change, and its end.
    void holdShownNote(const TaskTable::Diff& diff);
    void releaseHeldNote();
    bool isHeld(const QUrl& url) const;

    // Makes the note lists of the current table, and their tree, on the note list executor.
    void startNoteListBuild();
    void installNoteLists(quint64 build, const std::optional<Vault>& vault, QList<TaskList> notes, FolderNode tree);

    TaskIndex::Inputs indexInputs();
    void applyPendingIndexChanges(TaskIndex& index);
    void startIndexBuild(const TaskIndex::Inputs& inputs);
    void installIndexBuild(quint64 generation, const TasksByFile& snapshot, std::shared_ptr<TaskIndex> index);

    Dependencies m_deps;
    Sources m_sources;
    std::function<void(std::function<void()>)> m_indexBuildExecutor;

    QList<TaskList> m_lists;
    // Whether the note lists (sorted, after the head of `m_lists`) must be remade: only when the set of notes
    // changes.
    bool m_noteListsStale = true;
    // How many lists of `m_lists` precede the note lists.
    qsizetype m_builtInAndSmartCount = 0;
    struct SidebarTreeCache {
        std::optional<QString> vaultId;
        QList<TaskList> lists;
        FolderNode tree;
    };
    std::optional<SidebarTreeCache> m_sidebarTreeCache;
    // The note lists being made on the executor: the id of the newest build, none when none is awaited.
    std::optional<quint64> m_noteListBuild;
    quint64 m_noteListBuildCount = 0;
    std::optional<QUrl> m_heldNote;
    QSet<QUrl> m_writtenHere;
    std::unique_ptr<OneShotTimer> m_ownGoneNoteTimer;
    OneShotTimer* m_goneNoteTimer = nullptr;
    QString m_searchQuery;
    std::optional<QString> m_tagFilter;
    QList<SmartListDefinition> m_smartLists;
    // The selected vault's stored smart lists could not be read: kept aside before the first save over them.
    bool m_smartListsUnreadable = false;
    int m_indexGeneration = 0;

    std::shared_ptr<TaskIndex> m_taskIndex;
    std::optional<QSet<QUrl>> m_indexPendingFiles = QSet<QUrl> {};
    // Bumped whenever m_taskIndex is replaced by another index.
    quint64 m_indexInstance = 0;
    struct IndexBuild {
        quint64 id = 0;
        TaskIndex::Inputs inputs;
    };
    std::optional<IndexBuild> m_indexBuild;
    quint64 m_indexBuildCount = 0;
    int m_derivedVersion = 0;
    int m_memoVersion = -1;
    QHash<QString, std::any> m_memo;

    // The badge's count and what it was counted over; each note's share of it, for the notes that have one.
    struct BadgeTally {
        quint64 indexInstance = 0;
        QString listKey;
        QDate today;
        std::optional<QUrl> dailyNoteURL;
        qsizetype total = 0;
        QHash<QUrl, qsizetype> byNote;
    };
    std::optional<BadgeTally> m_badgeTally;
    // The notes changed since the tally was taken; none: too many to count again one by one.
    std::optional<QSet<QUrl>> m_badgeChangedFiles = QSet<QUrl> {};

    struct DailyNoteSourceCache {
        QString vaultId;
        DailyNoteResolver::Source source;
    };
    std::optional<DailyNoteSourceCache> m_dailyNoteSourceCache;
    struct TodayURLCache {
        QString vaultId;
        DailyNoteResolver::Source source;
        QDate day;
        QUrl url;
    };
    std::optional<TodayURLCache> m_todayURLCache;

    // Background index builds: threads of their own, so a build never waits behind the scan's work in the
    // shared pool. Its jobs reach the reader only through a guarded call on the main thread. Last: its threads
    // are waited for before anything else goes.
    QThreadPool m_indexBuildPool;
};

} // namespace zembra
