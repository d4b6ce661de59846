/*
 * Turns the app's in-memory table of parsed tasks into flat lists of task entities, then picks,
 * filters, sorts and cuts those lists to answer a request. A request waits for the first scan,
 * takes the table and vault folder together on the main thread, and does the rest on the calling
 * thread through buildEntities. The static steps after that work only on the lists they are given,
 * so they run without an app or a wait. Sorting is stable throughout, and the property query
 * relies on this to combine several criteria. Failures travel back as Expected errors, which the
 * callers of allEntities pass on unchanged.
 */
#include "system/TaskEntityQuery.h"

#include "engine/TaskBlock.h"
#include "identity/TaskIdentityStore.h"
#include "platform/Clock.h"
#include "platform/FileUrl.h"
#include "platform/Text.h"
#include "state/IntentAppServices.h"
#include "system/MainThread.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace zembra {

namespace {

// ASCII text is already in composed form, so the common case skips normalization.
QString nfc(const QString& text)
{
    return text::isAsciiSimple(text) ? text : text.normalized(QString::NormalizationForm_C);
}

// Lets "é" stored as one character equal "e" followed by a combining accent. Case still counts.
// The plain comparison comes first so that identical strings need no normalization.
bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || nfc(a) == nfc(b);
}

// Order by Unicode scalar values: UTF-16 order, except that surrogates (scalars above U+FFFF) sort after the
// code units from U+E000 up.
int compareScalars(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Shifts surrogates from D800..DFFF up to F800..FFFF and moves E000..FFFF down to
        // D800..F7FF, so the two ranges swap places without overlapping. For example, U+FF5E
        // becomes F75E and the lead surrogate D83D becomes F83D, so the character above U+FFFF
        // sorts last, although its raw code unit is the smaller one.
        const auto fix = [](char16_t c) -> char32_t {
            return c >= 0xD800 && c <= 0xDFFF ? char32_t(c) + 0x2000 : c >= 0xE000 ? char32_t(c) - 0x800 : c;
        };
        return fix(x) < fix(y) ? -1 : 1;
    }
    // With no difference in the common part, the shorter string, being a prefix of the other,
    // comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Resolves symbolic links in the vault folder before note paths are made relative to it.
// canonicalFilePath() is empty for a folder that does not exist, and then the path is kept as
// given, only cleaned.
QUrl resolvedRoot(const QUrl& folder)
{
    const QString local = folder.toLocalFile();
    const QString canonical = QFileInfo(local).canonicalFilePath();
    return fileUrl(QDir::cleanPath(canonical.isEmpty() ? local : canonical));
}

// Sorts stably by an optional key: present ones by `less` (reversed when descending), absent ones last.
template <typename Key, typename Less>
void sortByOptional(QList<TaskEntity>& entities, Key key, Less less, bool ascending)
{
    std::stable_sort(entities.begin(), entities.end(), [&](const TaskEntity& a, const TaskEntity& b) {
        const auto ka = key(a);
        const auto kb = key(b);
        // Decided before the direction is looked at, so entities without a key end up last in
        // descending order too. Two absent keys compare as equal and keep their order.
        if (!ka || !kb)
            return ka.has_value() && !kb.has_value();
        // Descending swaps the arguments rather than negating the result: a negated "less" would
        // call equal keys smaller than each other, which breaks the ordering std::stable_sort
        // requires.
        return ascending ? less(*ka, *kb) : less(*kb, *ka);
    });
}

} // namespace

// ---- Comparators

TaskQueryComparator TaskQueryComparator::withText(Kind kind, QString value)
{
    // Fields the kind does not use keep their defaults, so two comparators built alike compare
    // equal under operator==, which looks at every field.
    TaskQueryComparator c;
    c.kind = kind;
    c.text = std::move(value);
    return c;
}

TaskQueryComparator TaskQueryComparator::withFlag(Kind kind, bool value)
{
    TaskQueryComparator c;
    c.kind = kind;
    c.flag = value;
    return c;
}

// A comparator built without a day matches the entities that have no due date.
TaskQueryComparator TaskQueryComparator::dueEquals(std::optional<QDate> value)
{
    TaskQueryComparator c;
    c.kind = Kind::DueEquals;
    c.day = value;
    return c;
}

TaskQueryComparator TaskQueryComparator::headingEquals(std::optional<QString> value)
{
    TaskQueryComparator c;
    c.kind = Kind::HeadingEquals;
    c.optionalText = std::move(value);
    return c;
}

// Unlike the other optional filters, one built without a list matches nothing, not the entities
// that lack a list.
TaskQueryComparator TaskQueryComparator::listEquals(std::optional<ListEntity> value)
{
    TaskQueryComparator c;
    c.kind = Kind::ListEquals;
    c.list = std::move(value);
    return c;
}

TaskQueryComparator TaskQueryComparator::priorityEquals(std::optional<TaskPriorityAppEnum> value)
{
    TaskQueryComparator c;
    c.kind = Kind::PriorityEquals;
    c.priority = value;
    return c;
}

TaskQueryComparator TaskQueryComparator::dueBefore(QDate value)
{
    // Borrows dueEquals to fill in the day, then replaces the kind. The other range factories
    // below work the same way.
    TaskQueryComparator c = dueEquals(value);
    c.kind = Kind::DueBefore;
    return c;
}

TaskQueryComparator TaskQueryComparator::dueAfter(QDate value)
{
    TaskQueryComparator c = dueEquals(value);
    c.kind = Kind::DueAfter;
    return c;
}

TaskQueryComparator TaskQueryComparator::dueBetween(QDate first, QDate second)
{
    TaskQueryComparator c = dueEquals(first);
    c.kind = Kind::DueBetween;
    c.otherDay = second;
    return c;
}

TaskQueryComparator TaskQueryComparator::priorityAtLeast(TaskPriorityAppEnum value)
{
    TaskQueryComparator c = priorityEquals(value);
    c.kind = Kind::PriorityAtLeast;
    return c;
}

TaskQueryComparator TaskQueryComparator::priorityAtMost(TaskPriorityAppEnum value)
{
    TaskQueryComparator c = priorityEquals(value);
    c.kind = Kind::PriorityAtMost;
    return c;
}

bool TaskQueryComparator::matches(const TaskEntity& e) const
{
    switch (kind) {
    case Kind::TitleEquals:
        return canonicallyEqual(e.title, text);
    case Kind::IsCompleted:
        return e.isCompleted == flag;
    case Kind::IsFlagged:
        return e.isFlagged == flag;
    // Compares the optionals themselves, so none equals none.
    case Kind::DueEquals:
        return e.dueDate == day;
    case Kind::HeadingEquals:
        // When either side is absent, the result is true only if both are; past this check both
        // can be dereferenced.
        if (!e.heading || !optionalText)
            return !e.heading && !optionalText;
        return canonicallyEqual(*e.heading, *optionalText);
    case Kind::ListEquals:
        // Compares lists by id alone, so a differing name or path does not prevent a match.
        return list && e.list && e.list->id == list->id;
    case Kind::PriorityEquals:
        return e.priorityLevel == priority;
    case Kind::StatusEquals:
        return canonicallyEqual(e.statusLabel, text);
    case Kind::TitleContains:
        return e.title.contains(text, Qt::CaseInsensitive);
    case Kind::TitleHasPrefix:
        // Both sides are lowered, since the case-insensitive match must hold on the entity's text
        // and the filter's alike. An empty text matches every title.
        return e.title.toLower().startsWith(text.toLower());
    case Kind::TitleHasSuffix:
        return e.title.toLower().endsWith(text.toLower());
    case Kind::TagsContain:
        return std::any_of(e.tags.cbegin(), e.tags.cend(),
            [this](const QString& tag) { return tag.contains(text, Qt::CaseInsensitive); });
    case Kind::HeadingContains:
        return e.heading && e.heading->contains(text, Qt::CaseInsensitive);
    case Kind::DueBefore:
        // An undated entity never passes a before, after or between filter.
        return e.dueDate && day && *e.dueDate < *day;
    case Kind::DueAfter:
        return e.dueDate && day && *e.dueDate > *day;
    case Kind::DueBetween: {
        if (!e.dueDate || !day || !otherDay)
            return false;
        // The ends may arrive in either order: 10 May and 3 May keep the same entities as 3 May
        // and 10 May, both days included.
        const QDate low = std::min(*day, *otherDay);
        const QDate high = std::max(*day, *otherDay);
        return *e.dueDate >= low && *e.dueDate <= high;
    }
    case Kind::PriorityAtLeast:
        return e.priorityLevel && priority && rawValue(*e.priorityLevel) >= rawValue(*priority);
    case Kind::PriorityAtMost:
        return e.priorityLevel && priority && rawValue(*e.priorityLevel) <= rawValue(*priority);
    }
    // Reached only by a value outside the enumerators. As the switch has no default, a compiler
    // can warn when a new kind is added without a case.
    return false;
}

// ---- Building and choosing

QList<TaskEntity> TaskEntityQuery::buildEntities(
    const TasksByFile& table, const QUrl& vaultFolder, const TaskIdentityStore& identities)
{
    const QUrl root = resolvedRoot(vaultFolder);
    QList<TaskEntity> entities;
    // Reserved up front: a growing list would copy every entity made so far at each step.
    qsizetype total = 0;
    // An upper bound, since tasks without a stable identifier yield no entity. Null blocks count
    // as nothing.
    for (const TaskBlockPtr& block : table)
        total += block ? block->size() : 0;
    entities.reserve(total);
    std::vector<std::optional<TaskEntity>> shallow;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const TaskBlockPtr& block = it.value();
        if (!block || block->isEmpty())
            continue;
        const QUrl& file = it.key();
        // The list and path are the same for all tasks of a note, so they are worked out once per
        // block.
        const ListEntity list = ListEntity::make(file, root);
        const QString filePath = TaskIdentityStore::relativePath(file, root).value_or(file.fileName());
        const int count = block->size();
        // Gives every task of this note an empty slot, clearing what the previous note left, while
        // the vector's storage can be reused.
        shallow.assign(size_t(count), std::nullopt);
        for (int task = 0; task < count; ++task)
            shallow[size_t(task)] = TaskEntity::make(*block, task, list, filePath, identities);
        // Block order is document order with each task followed by its subtree: the depth-first order.
        for (int task = 0; task < count; ++task) {
            // A task without an identifier is skipped, but its subtasks still get entities of
            // their own at the top level.
            if (!shallow[size_t(task)])
                continue;
            // Ancestors come first and have read it already; its subtasks are later and read their own.
            TaskEntity entity = std::move(*shallow[size_t(task)]);
            const int end = block->subtreeEnd(task);
            // Jumps from one direct subtask to the next by skipping the subtree in between. With A
            // holding B and D, and B holding C, the order is A, B, C, D at 0..3: from A, child 1
            // is taken, its subtree ends at 3, child 3 is taken, and 4 stops the loop. C appears
            // under B only.
            for (int child = task + 1; child < end; child = block->subtreeEnd(child)) {
                if (shallow[size_t(child)])
                    entity.subtasks.append(*shallow[size_t(child)]);
            }
            entities.append(std::move(entity));
        }
    }
    return entities;
}

QList<TaskEntity> TaskEntityQuery::withIds(const QList<TaskEntity>& entities, const QStringList& ids)
{
    // Holds pointers into the given list, which must stay unchanged while the map is in use. When
    // an id occurs twice, the first entity wins.
    QHash<QString, const TaskEntity*> byId;
    byId.reserve(entities.size());
    for (const TaskEntity& entity : entities) {
        if (!byId.contains(entity.id))
            byId.insert(entity.id, &entity);
    }
    QList<TaskEntity> found;
    for (const QString& id : ids) {
        if (const TaskEntity* entity = byId.value(id))
            found.append(*entity);
    }
    return found;
}

void TaskEntityQuery::sortForSuggestion(QList<TaskEntity>& entities)
{
    const QCollator collator = localizedCollator(false);
    std::stable_sort(entities.begin(), entities.end(), [&collator](const TaskEntity& a, const TaskEntity& b) {
        // Titles decide only when both dates are equal or both are absent.
        if (a.dueDate && b.dueDate && *a.dueDate != *b.dueDate)
            return *a.dueDate < *b.dueDate;
        if (a.dueDate.has_value() != b.dueDate.has_value())
            return a.dueDate.has_value();
        return collator.compare(a.title, b.title) < 0;
    });
}

QList<TaskEntity> TaskEntityQuery::suggestions(const QList<TaskEntity>& entities, const QDate& today)
{
    QList<TaskEntity> chosen;
    for (const TaskEntity& entity : entities) {
        if (!entity.isCompleted && entity.dueDate && *entity.dueDate <= today)
            chosen.append(entity);
    }
    // Sorting comes before the cut, so the limit drops the latest due tasks rather than whichever
    // came last in the vault.
    sortForSuggestion(chosen);
    return chosen.mid(0, kSuggestionLimit);
}

QList<TaskEntity> TaskEntityQuery::search(const QList<TaskEntity>& entities, const QString& trimmedText)
{
    QList<TaskEntity> chosen;
    for (const TaskEntity& entity : entities) {
        if (entity.isCompleted)
            continue;
        // An empty text would match every open task; the request that calls this returns before it
        // gets that far.
        if (entity.title.contains(trimmedText, Qt::CaseInsensitive)
            || std::any_of(entity.tags.cbegin(), entity.tags.cend(),
                [&](const QString& tag) { return tag.contains(trimmedText, Qt::CaseInsensitive); }))
            chosen.append(entity);
    }
    sortForSuggestion(chosen);
    return chosen.mid(0, kSearchLimit);
}

void TaskEntityQuery::applySort(QList<TaskEntity>& entities, const TaskQuerySort& sort)
{
    const bool up = sort.ascending;
    if (sort.property == u"title") {
        std::stable_sort(entities.begin(), entities.end(), [up](const TaskEntity& a, const TaskEntity& b) {
            // Compares by character value, not by language: "Zoo" comes before "apple", because
            // capital letters have smaller values. Normalizing first puts equivalent spellings of
            // a title together.
            const int order = compareScalars(nfc(a.title), nfc(b.title));
            return up ? order < 0 : order > 0;
        });
    } else if (sort.property == u"dueDate") {
        sortByOptional(
            entities, [](const TaskEntity& e) { return e.dueDate; }, std::less<QDate>(), up);
    } else if (sort.property == u"completionDate") {
        sortByOptional(
            entities, [](const TaskEntity& e) { return e.completionDate; }, std::less<QDate>(), up);
    } else if (sort.property == u"priorityLevel") {
        sortByOptional(
            entities,
            [](const TaskEntity& e) {
                return e.priorityLevel ? std::optional<int>(rawValue(*e.priorityLevel)) : std::nullopt;
            },
            std::less<int>(), up);
    }
}

QList<TaskEntity> TaskEntityQuery::query(QList<TaskEntity> entities, const QList<TaskQueryComparator>& comparators,
    ComparatorMode mode, const QList<TaskQuerySort>& sorts, std::optional<int> limit)
{
    // Needed for the Or mode: std::any_of over no comparators is false and would drop every
    // entity.
    if (!comparators.isEmpty()) {
        QList<TaskEntity> kept;
        for (TaskEntity& entity : entities) {
            const auto matches = [&entity](const TaskQueryComparator& c) { return c.matches(entity); };
            const bool keep = mode == ComparatorMode::And
                ? std::all_of(comparators.cbegin(), comparators.cend(), matches)
                : std::any_of(comparators.cbegin(), comparators.cend(), matches);
            if (keep)
                kept.append(std::move(entity));
        }
        entities = std::move(kept);
    }
    // Applies the criteria from last to first. As each sort is stable, the first criterion ends up
    // deciding and later ones break its ties: for due date then title, titles are sorted first,
    // and the due date sort keeps their order within a day.
    for (auto sort = sorts.crbegin(); sort != sorts.crend(); ++sort)
        applySort(entities, *sort);
    // Cuts after sorting, so the first entities in the requested order remain. A limit of 0 gives
    // an empty list.
    if (limit && *limit >= 0 && entities.size() > *limit)
        entities.resize(*limit);
    return entities;
}

// ---- Requests

namespace {

// The app's table and the folder of its vault, as the main thread has them now.
struct ShownTable {
    TasksByFile table;
    std::optional<QUrl> folder;
};

ShownTable shownTable(IntentAppServices& app)
{
    // Both values are read in one call, so the table and the folder belong to the same moment even
    // if the user switches vaults. A second call could pair one vault's tasks with another's root.
    return callOnMain([&app] {
        const std::optional<Vault> vault = app.selectedVault();
        return ShownTable { app.tasksByFile(), vault ? std::optional<QUrl>(vault->path) : std::nullopt };
    });
}

} // namespace

Expected<QList<TaskEntity>, TaskIntentError> TaskEntityQuery::allEntities() const
{
    // Must come before the table is read, or the request would work on what was there before the
    // scan finished.
    const IntentContext::ScanReadiness readiness = m_context.waitForInitialScan();
    const ShownTable read = shownTable(m_context.app());
    if (!read.folder)
        return unexpected(TaskIntentError::noVaultSelected());
    QList<TaskEntity> entities = buildEntities(read.table, *read.folder, m_identities);
    // A timeout is an error only when nothing could be built. Tasks already in the table are still
    // returned, and an empty vault whose scan finished gives an empty list.
    if (entities.isEmpty() && readiness == IntentContext::ScanReadiness::TimedOut)
        return unexpected(TaskIntentError::indexNotReady());
    return entities;
}

Expected<QList<TaskEntity>, TaskIntentError> TaskEntityQuery::entities(const QStringList& ids) const
{
    const IntentContext::ScanReadiness readiness = m_context.waitForInitialScan();
    const ShownTable read = shownTable(m_context.app());
    if (!read.folder)
        return unexpected(TaskIntentError::noVaultSelected());
    // Entities only for the notes the ids were last seen in. An id with no record names no entity; one whose note
    // the table holds under another name (or not at all) has every note's entities made, so none is missed.
    TasksByFile notes;
    bool narrowed = true;
    for (const QString& id : ids) {
        const std::optional<TaskLocation> where = m_identities.location(id);
        if (!where)
            continue;
        const auto note = read.table.constFind(where->fileURL);
        if (note == read.table.cend()) {
            // One note that cannot be found makes the whole table necessary, so looking up the
            // remaining ids would gain nothing.
            narrowed = false;
            break;
        }
        notes.insert(note.key(), note.value());
    }
    const QList<TaskEntity> built = buildEntities(narrowed ? notes : read.table, *read.folder, m_identities);
    // An empty result from narrowed notes says nothing about the scan, as the ids may simply be
    // unknown. After a timeout it counts as not ready only if the whole table was used or the
    // table itself is empty; otherwise the caller gets an empty list.
    if (built.isEmpty() && (!narrowed || read.table.isEmpty()) && readiness == IntentContext::ScanReadiness::TimedOut)
        return unexpected(TaskIntentError::indexNotReady());
    return withIds(built, ids);
}

Expected<QList<TaskEntity>, TaskIntentError> TaskEntityQuery::suggestedEntities() const
{
    // Taken before the wait in allEntities, so a request that runs past midnight keeps the day on
    // which it began.
    const QDate today = m_context.clock().today();
    auto all = allEntities();
    if (!all)
        return unexpected(all.error());
    return suggestions(*all, today);
}

Expected<QList<TaskEntity>, TaskIntentError> TaskEntityQuery::entities(const QString& matching) const
{
    qsizetype begin = 0;
    qsizetype end = matching.size();
    while (begin < end && (matching[begin] == u' ' || matching[begin] == u'\t'))
        ++begin;
    while (end > begin && (matching[end - 1] == u' ' || matching[end - 1] == u'\t'))
        --end;
    // Returns before allEntities, so a blank text neither waits for the scan nor fails when no
    // vault is selected.
    if (begin == end)
        return QList<TaskEntity> {};
    auto all = allEntities();
    if (!all)
        return unexpected(all.error());
    // For a space, a tab, "milk" and a space, begin is 2 and end is 6, so the four characters from
    // position 2 are searched.
    return search(*all, matching.sliced(begin, end - begin));
}

Expected<QList<TaskEntity>, TaskIntentError> TaskEntityQuery::entities(const QList<TaskQueryComparator>& comparators,
    ComparatorMode mode, const QList<TaskQuerySort>& sorts, std::optional<int> limit) const
{
    auto all = allEntities();
    if (!all)
        return unexpected(all.error());
    return query(std::move(*all), comparators, mode, sorts, limit);
}

} // namespace zembra
