#pragma once

#include "engine/TaskList.h"
#include "engine/Vault.h"
#include "index/DailyNoteResolver.h"
#include "index/NoteNamer.h"
#include "index/TaskIndex.h"
#include "index/WaitingOn.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace zembra {

// One section of a list: its heading and its rows (handles into the notes' shared task blocks).
struct ListSection {
    struct Heading {
        enum class Kind {
            None, // an empty spacer
            Title, // a title with an optional detail; a button that opens `note` when set
            Overdue, // the Overdue heading with `count`
        };
        Kind kind = Kind::None;
        QString title;
        std::optional<QString> detail;
        std::optional<QUrl> note;
        int count = 0;
        friend bool operator==(const Heading&, const Heading&) = default;
    };

    QString id; // stable within its list
    Heading heading;
    TaskRows tasks;
    bool namesNote = false; // each row shows the label of its note
};

// Note labels for one evaluation of a list: daily notes by their day ("Today's note", ...), every other note
// by its file name. Each note's day and label are worked out once.
class NoteLabels {
public:
    NoteLabels(NoteNamer namer, QDate today, QLocale locale = QLocale());

    std::optional<QDate> date(const QUrl& note);
    QString label(const QUrl& note);
    const NoteNamer& namer() const { return m_namer; }
    // Different for every instance made: lines labelled with one instance can be copied while the same one is
    // in use, however long it lives.
    quint64 serial() const { return m_serial; }
    // Whether the labels read so far hold for these inputs (a note's label depends on nothing else), so one
    // instance can serve every update of a list until the day, the vault, its daily notes or the locale change.
    bool holdsFor(const NoteNamer& namer, const QDate& today, const QLocale& locale = QLocale()) const
    {
        return m_today == today && m_locale == locale && m_namer.vault == namer.vault && m_namer.source == namer.source;
    }

private:
    quint64 m_serial = 0;
    NoteNamer m_namer;
    QDate m_today;
    QLocale m_locale;
    QHash<QUrl, QString> m_titles;
    QHash<QUrl, std::optional<QDate>> m_dates;
};

// What sectioning reads besides the list and its rows: the Today groups, the waiting rule and the day, all
// taken from the app state when the list is shown.
struct SectionInputs {
    TaskList list = TaskList::today();
    TaskRows tasks; // the shown list's rows after search and tag filter
    bool overdueExpanded = false;
    TaskRows overdue; // Today: the overdue rows
    TaskRows dueToday; // Today: the rows due today
    WaitingRule waitingRule;
    QDate today;
    std::optional<Vault> vault;
    QLocale locale;
};

namespace ListSections {
// The sections of a list (none for no rows): a note by its headings, open tasks first; Today the Overdue group
// then today's tasks by note; Upcoming by day; Waiting by person; Completed one run; others by note.
QList<ListSection> sections(const SectionInputs& inputs, NoteLabels& labels);
// One section per note: its label, its folder as detail (daily notes and root notes have none), its URL.
QList<ListSection> noteSections(const TaskRows& tasks, NoteLabels& labels, const std::optional<Vault>& vault);
// The rows by their level-2 heading, keys in first-appearance order (rows without a heading form one group).
QList<std::pair<std::optional<QString>, TaskRows>> groupByHeading(const TaskRows& tasks);
// The rows with the open ones first (closed: done, cancelled, forwarded), each part in the given order.
TaskRows openTasksFirst(const TaskRows& tasks);
// The note's path for display: vault-relative when inside the vault, else the file name.
QString notePath(const QUrl& note, const std::optional<Vault>& vault);
// The title of an Upcoming day group: "Tomorrow", else full weekday, day and abbreviated month.
QString dayTitle(const QDate& day, const QDate& today, const QLocale& locale);
// The id of an Upcoming day group: "day-" and the day's first instant in seconds since 1970, as a decimal
// with a fraction part ("day-1714773600.0").
QString dayId(const QDate& day);
// Whether both hold the same rows: same tasks of the same blocks, with the same subtasks left out.
bool sameRows(const TaskRows& a, const TaskRows& b);
} // namespace ListSections

// The sections last computed for up to 8 lists. An entry is reused only when the rows, the overdue setting,
// the day, the vault and its daily-note source are the ones it was computed for; a ninth list empties the
// whole cache first.
class SectionCache {
public:
    static constexpr int kLimit = 8;

    struct Key {
        bool overdueExpanded = false;
        QDate day;
        QString vaultId;
        std::optional<DailyNoteResolver::Source> dailyNoteSource;
        friend bool operator==(const Key&, const Key&) = default;
    };

    // The cached sections, or none.
    std::optional<QList<ListSection>> lookup(const QString& listId, const TaskRows& tasks, const Key& key) const;
    void store(const QString& listId, const TaskRows& tasks, const Key& key, QList<ListSection> sections);
    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        TaskRows tasks;
        Key key;
        QList<ListSection> sections;
    };
    QHash<QString, Entry> m_entries;
};

} // namespace zembra
