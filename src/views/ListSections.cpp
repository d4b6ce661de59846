/*
 * Splits the rows of a list into headed sections and remembers the results. The entry point picks
 * a grouping by the kind of list: by heading, day, person or note, or a single run. Where sections
 * stand for notes, titles and days come from a label object that keeps what it has worked out, so
 * one instance should be passed to repeated calls while its inputs hold. The cache sits beside
 * this: a caller looks up a list id first and stores the sections after a miss. A hit needs an
 * equal key and rows that compare as the same, not merely equal in number.
 */
#include "views/ListSections.h"

#include "platform/DateFormat.h"
#include "platform/DayCalendar.h"
#include "state/ListReader.h"
#include "vaults/EditorLinks.h"
#include "views/PresentationHelpers.h"

#include <QFileInfo>

#include <atomic>

namespace zembra {

NoteLabels::NoteLabels(NoteNamer namer, QDate today, QLocale locale)
    : m_serial([] {
        // The counter is shared by all instances and atomic, so two made at once on different
        // threads still get different numbers. It is raised before it is read: the first instance
        // gets 1, and 0 is left free to mean no instance.
        static std::atomic<quint64> made { 0 };
        return ++made;
    }())
    , m_namer(std::move(namer))
    , m_today(today)
    , m_locale(std::move(locale))
{
}

std::optional<QDate> NoteLabels::date(const QUrl& note)
{
    if (auto it = m_dates.constFind(note); it != m_dates.cend())
        return *it;
    // Without both a vault and a daily-note source no note counts as daily, and every label falls
    // back to the file name.
    std::optional<QDate> day;
    if (m_namer.vault && m_namer.source)
        day = DailyNoteResolver::noteDate(note, *m_namer.vault, *m_namer.source);
    // An empty result is stored too, so a note that is not a daily note is looked up in the
    // resolver once and not on every call.
    m_dates.insert(note, day);
    return day;
}

QString NoteLabels::label(const QUrl& note)
{
    if (auto it = m_titles.constFind(note); it != m_titles.cend())
        return *it;
    const std::optional<QDate> day = date(note);
    // Only the last suffix is dropped from a file name: "v1.2 plan.md" gives "v1.2 plan".
    const QString label = day ? dailyNoteLabel(*day, m_today, m_locale) : QFileInfo(note.path()).completeBaseName();
    m_titles.insert(note, label);
    return label;
}

namespace ListSections {

namespace {

ListSection::Heading titleHeading(QString title)
{
    ListSection::Heading heading;
    heading.kind = ListSection::Heading::Kind::Title;
    heading.title = std::move(title);
    return heading;
}

} // namespace

QString notePath(const QUrl& note, const std::optional<Vault>& vault)
{
    if (vault) {
        if (const std::optional<QString> relative = vaultRelativePath(note, *vault); relative && !relative->isEmpty())
            return *relative;
    }
    return QFileInfo(note.path()).fileName();
}

QString dayTitle(const QDate& day, const QDate& today, const QLocale& locale)
{
    // Only a difference of exactly one day gives the word. Today itself or a past day would get
    // the written date like any later day.
    if (DayCalendar::daysBetween(today, day) == 1)
        return QStringLiteral("Tomorrow");
    return DateFormat::format(day, QStringLiteral("EEEEdMMM"), locale);
}

QString dayId(const QDate& day)
{
    // The start of the day is taken in local time, so the same date has another id in another time
    // zone. The ".0" is fixed text; the seconds are a whole number.
    return QStringLiteral("day-%1.0").arg(day.startOfDay().toSecsSinceEpoch());
}

bool sameRows(const TaskRows& a, const TaskRows& b)
{
    // A shortcut for rows that share their storage; the loop below gives the answer for rows that
    // were built separately.
    if (a.sharesRowsWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype row = 0; row < a.size(); ++row) {
        // Blocks are immutable: the same block and task is the same task, field for field.
        if (&a.block(row) != &b.block(row) || a.task(row) != b.task(row))
            return false;
        const std::span<const int> listedA = a.listedInNote(row);
        const std::span<const int> listedB = b.listedInNote(row);
        const std::span<const int> hiddenA = a.hiddenUnder(row);
        const std::span<const int> hiddenB = b.hiddenUnder(row);
        // The spans are compared by content and length, since two separately built sets can hold
        // equal lists at different addresses. A task whose subtasks are shown differently must
        // count as changed, or the cache would return sections with the old subtasks.
        if (!std::equal(listedA.begin(), listedA.end(), listedB.begin(), listedB.end())
            || !std::equal(hiddenA.begin(), hiddenA.end(), hiddenB.begin(), hiddenB.end()))
            return false;
    }
    return true;
}

QList<std::pair<std::optional<QString>, TaskRows>> groupByHeading(const TaskRows& tasks)
{
    // Keys and rows run in parallel: position i in one belongs to position i in the other, so both
    // must grow together. For rows headed A, none, A, B the keys become A, none, B and the rows
    // {0, 2}, {1}, {3}.
    QList<std::optional<QString>> keys;
    QList<std::vector<qsizetype>> rows;
    QHash<QString, qsizetype> keyIndex; // heading text -> position
    // Rows without a heading have their own position instead of an entry in the hash, which keeps
    // them apart from a heading whose text is empty.
    qsizetype noHeading = -1;
    for (qsizetype row = 0; row < tasks.size(); ++row) {
        const std::optional<QStringView> heading = tasks.block(row).groupHeading(tasks.task(row));
        qsizetype position;
        if (!heading) {
            if (noHeading < 0) {
                noHeading = keys.size();
                keys.append(std::nullopt);
                rows.emplaceBack();
            }
            position = noHeading;
        } else {
            const QString text = heading->toString();
            auto it = keyIndex.constFind(text);
            if (it == keyIndex.cend()) {
                it = keyIndex.insert(text, keys.size());
                keys.append(text);
                rows.emplaceBack();
            }
            position = *it;
        }
        rows[position].push_back(row);
    }
    QList<std::pair<std::optional<QString>, TaskRows>> groups;
    groups.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i)
        groups.emplaceBack(keys[i], tasks.subset(rows[i]));
    return groups;
}

TaskRows openTasksFirst(const TaskRows& tasks)
{
    // Two passes keep the given order within each part: for open, closed, open the first pass
    // collects 0 and 2, the second adds 1.
    std::vector<qsizetype> order;
    order.reserve(size_t(tasks.size()));
    for (qsizetype row = 0; row < tasks.size(); ++row) {
        if (!tasks.block(row).isClosed(tasks.task(row)))
            order.push_back(row);
    }
    // With no closed row the order would be unchanged, so the rows are handed back without
    // building a subset.
    if (order.size() == size_t(tasks.size()))
        return tasks;
    for (qsizetype row = 0; row < tasks.size(); ++row) {
        if (tasks.block(row).isClosed(tasks.task(row)))
            order.push_back(row);
    }
    return tasks.subset(order);
}

QList<ListSection> noteSections(const TaskRows& tasks, NoteLabels& labels, const std::optional<Vault>& vault)
{
    QList<ListSection> sections;
    for (const auto& [url, rows] : groupTasksByNote(tasks)) {
        const std::optional<QDate> day = labels.date(url);
        const QString path = notePath(url, vault);
        const qsizetype slash = path.lastIndexOf(u'/');
        // "Work/Plans/May.md" gives "Work/Plans". A note outside the vault has only its file name
        // as path, so it has no folder here.
        const QString folder = slash < 0 ? QString() : path.first(slash);
        ListSection section;
        section.id = QStringLiteral("note-") + url.toString(QUrl::FullyEncoded);
        section.heading = titleHeading(labels.label(url));
        if (!day && !folder.isEmpty())
            section.heading.detail = folder;
        section.heading.note = url;
        section.tasks = rows;
        sections.append(std::move(section));
    }
    return sections;
}

QList<ListSection> sections(const SectionInputs& inputs, NoteLabels& labels)
{
    // This tests the list's own rows for every kind. Today draws its sections from the overdue and
    // due-today rows, yet still shows nothing when these rows are empty.
    if (inputs.tasks.isEmpty())
        return {};
    QList<ListSection> out;
    switch (inputs.list.kind()) {
    case TaskList::File: {
        qsizetype position = 0;
        for (const auto& [heading, rows] : groupByHeading(inputs.tasks)) {
            ListSection section;
            // The position keeps ids apart when the text alone would not: no heading and an empty
            // heading both add nothing after the last dash. It also means that a group's id
            // changes when its place among the groups changes.
            section.id = QStringLiteral("heading-%1-%2").arg(position++).arg(heading.value_or(QString()));
            // Rows without a heading keep the default kind, which shows as a spacer. The id uses
            // the raw heading text, the title the text with its wiki links resolved.
            if (heading)
                section.heading = titleHeading(wikiLinkDisplayText(*heading));
            section.tasks = openTasksFirst(rows);
            out.append(std::move(section));
        }
        break;
    }
    case TaskList::Today: {
        if (!inputs.overdue.isEmpty()) {
            ListSection section;
            section.id = QStringLiteral("overdue");
            section.heading.kind = ListSection::Heading::Kind::Overdue;
            section.heading.count = int(inputs.overdue.size());
            // When collapsed, the section stays with its count but holds no rows, so the heading
            // can still be shown.
            if (inputs.overdueExpanded)
                section.tasks = inputs.overdue;
            // Overdue rows can come from several notes, so each names its own. The sections by
            // note that follow leave this off, as their heading already does.
            section.namesNote = true;
            out.append(std::move(section));
        }
        out += noteSections(inputs.dueToday, labels, inputs.vault);
        break;
    }
    case TaskList::Upcoming:
        for (const auto& [day, rows] : ListReader::groupByDay(inputs.tasks)) {
            ListSection section;
            section.id = dayId(day);
            section.heading = titleHeading(dayTitle(day, inputs.today, inputs.locale));
            section.tasks = rows;
            section.namesNote = true;
            out.append(std::move(section));
        }
        break;
    case TaskList::Waiting:
        for (const auto& [person, rows] : ListReader::groupByPerson(inputs.tasks, inputs.waitingRule)) {
            ListSection section;
            section.id = QStringLiteral("person-") + person.value_or(QString());
            section.heading = titleHeading(person.value_or(QStringLiteral("No one named")));
            section.tasks = rows;
            section.namesNote = true;
            out.append(std::move(section));
        }
        break;
    case TaskList::Completed: {
        // The heading is left at its default, so the rows run on without a title.
        ListSection section;
        section.id = QStringLiteral("all");
        section.tasks = inputs.tasks;
        section.namesNote = true;
        out.append(std::move(section));
        break;
    }
    case TaskList::Inbox:
    case TaskList::Custom:
        out = noteSections(inputs.tasks, labels, inputs.vault);
        break;
    }
    return out;
}

} // namespace ListSections

std::optional<QList<ListSection>> SectionCache::lookup(
    const QString& listId, const TaskRows& tasks, const Key& key) const
{
    const auto it = m_entries.constFind(listId);
    // Cheap tests come first; comparing the rows can walk through all of them. A mismatch leaves
    // the old entry in place until it is stored over or the cache is emptied.
    if (it == m_entries.cend() || !(it->key == key) || !ListSections::sameRows(it->tasks, tasks))
        return std::nullopt;
    return it->sections;
}

void SectionCache::store(const QString& listId, const TaskRows& tasks, const Key& key, QList<ListSection> sections)
{
    // Storing a list that is already cached replaces its entry and never empties the cache. With 8
    // lists held, a new one clears them all and leaves a size of 1.
    if (!m_entries.contains(listId) && m_entries.size() >= kLimit)
        m_entries.clear();
    m_entries.insert(listId, Entry { tasks, key, std::move(sections) });
}

} // namespace zembra
