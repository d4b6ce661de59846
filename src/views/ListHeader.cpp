/*
 * Chooses the words, icon and controls around a list from its kind, its row counts and the search
 * state. counts() feeds countsLine(), and its closed count can also fill the progress pie of
 * headerIcon(). toolbarButtons() and showsSearchBar() read the same search state and divide the
 * cases between them, so the Search button and the search bar do not show together. In the
 * empty-state functions an active search takes precedence over the list's kind.
 */
#include "views/ListHeader.h"

#include "app/style/NotePalette.h"
#include "platform/DateFormat.h"
#include "platform/KeyBindings.h"
#include "state/ListTitles.h"
#include "views/RowMenu.h"

namespace zembra::ListHeader {

QString headerTitle(const TaskList& list)
{
    return listTitle(list);
}

HeaderIcon headerIcon(const TaskList& list, qsizetype closed, qsizetype total, const QString& notePath)
{
    switch (list.kind()) {
    case TaskList::Custom:
        return { QStringLiteral("line.3.horizontal.decrease.circle.fill"), SystemColor::teal() };
    case TaskList::File:
        // The empty symbol is what makes isPie() true. With 3 of 12 tasks closed the fraction is
        // 0.25; a note without tasks gets 0 instead of a division by zero.
        return { QString(), notePaletteColor(paletteIndex(notePath)),
            total > 0 ? double(closed) / double(total) : 0.0 };
    case TaskList::Today:
        return { QStringLiteral("star.fill"), SystemColor::yellow() };
    case TaskList::Upcoming:
        return { QStringLiteral("calendar"), SystemColor::red() };
    case TaskList::Inbox:
        return { QStringLiteral("tray.fill"), SystemColor::blue() };
    case TaskList::Waiting:
        return { QStringLiteral("person.2.fill"), SystemColor::purple() };
    case TaskList::Completed:
        return { QStringLiteral("checkmark.circle.fill"), SystemColor::green() };
    }
    // The switch has no default, so a compiler can warn when a new kind lacks a case. This line
    // answers a value outside the listed kinds.
    return {};
}

Counts counts(const TaskRows& tasks)
{
    // Open is whatever is not closed, so the two counts add up to the number of rows and one pass
    // over them is enough.
    const qsizetype closed = tasks.count([](const TaskBlock& block, int task) { return block.isClosed(task); });
    return { closed, tasks.size() - closed };
}

QString countsLine(const TaskList& list, const Counts& counts, const QDate& today, const QLocale& locale)
{
    // Only the exact count 1 is singular, so an empty list reads "0 tasks". Larger numbers follow
    // the locale's digits and grouping.
    const auto tasks = [&](qsizetype n) {
        return n == 1 ? QStringLiteral("1 task") : locale.toString(n) + QStringLiteral(" tasks");
    };
    QString line;
    // Completed is tested first, or its closed tasks would read "5 of 5 done" instead of "5
    // tasks". For other lists, 3 closed and 9 open give "3 of 12 done", while 0 closed and 9 open
    // give "9 tasks".
    if (list.kind() == TaskList::Completed)
        line = tasks(counts.closed);
    else if (counts.closed == 0)
        line = tasks(counts.open);
    else
        line = locale.toString(counts.closed) + QStringLiteral(" of ") + locale.toString(counts.closed + counts.open)
            + QStringLiteral(" done");
    // The day goes in front of whichever form was chosen above, so it also stands before "0
    // tasks".
    if (list.kind() == TaskList::Today)
        line = DateFormat::format(today, QStringLiteral("EEEEdMMMM"), locale) + QStringLiteral(" \u00B7 ") + line;
    return line;
}

ToolbarButtons toolbarButtons(
    const TaskList& list, bool hasTasks, const SearchState& search, const WaitingSettings& waiting)
{
    ToolbarButtons buttons;
    buttons.newTask = listTakesNewTasks(list, waiting);
    // An active search rules the button out, so it shows only for a list with tasks whose search
    // is neither open nor active. Once either holds, showsSearchBar() takes over.
    buttons.search = (hasTasks || search.isActive()) && !search.isSearching && !search.isActive();
    return buttons;
}

bool showsSearchBar(bool hasTasks, const SearchState& search)
{
    // An active query or tag filter keeps the bar up even when hasTasks is false, so the user can
    // still clear it. Merely opening the search on a list without tasks does not show it.
    return (hasTasks || search.isActive()) && (search.isSearching || search.isActive());
}

std::optional<QString> toggledTagFilter(const std::optional<QString>& current, const QString& tag)
{
    // The comparison is exact and case-sensitive: with "home" set, clicking "home" clears the
    // filter, while clicking "Home" switches to that tag.
    if (current && *current == tag)
        return std::nullopt;
    return tag;
}

QString emptyTitle(const TaskList& list, bool searchActive)
{
    if (searchActive)
        return QStringLiteral("No matches");
    switch (list.kind()) {
    case TaskList::Custom:
        return QStringLiteral("No matching tasks");
    case TaskList::File:
        return QStringLiteral("No tasks here yet");
    case TaskList::Today:
        return QStringLiteral("Nothing for today");
    case TaskList::Upcoming:
        return QStringLiteral("Nothing coming up");
    case TaskList::Inbox:
        return QStringLiteral("Inbox is empty");
    case TaskList::Waiting:
        return QStringLiteral("Not waiting on anyone");
    case TaskList::Completed:
        return QStringLiteral("No completed tasks yet");
    }
    return {};
}

QString emptyMessage(const TaskList& list, bool searchActive)
{
    // The search text comes first because the advice for a kind, such as adding a task, would not
    // explain why a search found nothing.
    if (searchActive)
        return QStringLiteral("Try a different search, or clear the tag filter.");
    switch (list.kind()) {
    case TaskList::Custom:
        return QStringLiteral("Right-click this smart list in the sidebar to change its filters.");
    case TaskList::File:
        // The shortcut text comes from the key binding itself, so the message follows a change to
        // kNewTask.
        return QStringLiteral("Add one with New Task (%1). It lands at the end of this note.")
            .arg(keys::displayText(keys::kNewTask));
    case TaskList::Today:
        return QStringLiteral("You're caught up. Anything with 📅 today or earlier appears here.");
    case TaskList::Upcoming:
        return QStringLiteral("Tasks with a 📅 due or ⏳ scheduled date in the next 7 days appear here, grouped by day.");
    case TaskList::Inbox:
        return QStringLiteral("Tasks without a 📅 due, ⏳ scheduled, or 🛫 start date land here.");
    case TaskList::Waiting:
        return QStringLiteral("Tasks marked as waiting on someone (Settings ▸ Waiting on others) appear here, "
                              "grouped by person, and stay out of Today and Inbox.");
    case TaskList::Completed:
        return QStringLiteral("Finished tasks across the vault appear here in completion order.");
    }
    return {};
}

std::optional<EmptyArt> emptyArt(const TaskList& list, bool searchActive)
{
    // A search without matches gets no picture, just like the three kinds grouped at the end of
    // the switch.
    if (searchActive)
        return std::nullopt;
    switch (list.kind()) {
    case TaskList::File:
        return EmptyArt::Notes;
    case TaskList::Today:
        return EmptyArt::CaughtUp;
    case TaskList::Upcoming:
        return EmptyArt::Upcoming;
    case TaskList::Inbox:
        return EmptyArt::Inbox;
    case TaskList::Custom:
    case TaskList::Waiting:
    case TaskList::Completed:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zembra::ListHeader
