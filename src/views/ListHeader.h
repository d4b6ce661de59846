#pragma once

#include "app/style/Components.h"
#include "app/style/Tokens.h"
#include "engine/TaskList.h"
#include "engine/Vault.h"
#include "index/TaskIndex.h"
#include "index/WaitingOn.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>
#include <utility>

namespace zembra {

// The texts and choices around a list's rows: header, toolbar, search and empty state. Pure functions of the
// list, its rows and the search state.
namespace ListHeader {

QString headerTitle(const TaskList& list);

// A symbol in a colour, or (for a note) a progress pie in the note's palette colour.
struct HeaderIcon {
    QString symbol; // empty for the pie
    DynamicColor color;
    double pieFraction = 0;
    bool isPie() const { return symbol.isEmpty(); }
};
// `notePath` is the note's vault-relative path (else its file name); it picks the note's colour.
HeaderIcon headerIcon(const TaskList& list, qsizetype closed, qsizetype total, const QString& notePath);

// Closed (done, cancelled, forwarded) and the other rows.
struct Counts {
    qsizetype closed = 0;
    qsizetype open = 0;
};
Counts counts(const TaskRows& tasks);
// "1 task", "n tasks", or "c of n done"; Completed counts its closed tasks; Today starts with the day
// ("Friday, May 3 · ").
QString countsLine(const TaskList& list, const Counts& counts, const QDate& today, const QLocale& locale = QLocale());

struct ToolbarButtons {
    bool newTask = false;
    bool search = false;
    friend bool operator==(const ToolbarButtons&, const ToolbarButtons&) = default;
};
// The search state of the list view.
struct SearchState {
    QString query;
    std::optional<QString> tagFilter;
    bool isSearching = false;
    bool isActive() const { return !query.isEmpty() || tagFilter.has_value(); }
};
// New Task where the list takes new tasks; Search while there is something to search and the bar is closed.
ToolbarButtons toolbarButtons(
    const TaskList& list, bool hasTasks, const SearchState& search, const WaitingSettings& waiting);
// The search bar shows while there is something to search and a search is open or active.
bool showsSearchBar(bool hasTasks, const SearchState& search);

// The tag filter after a chip is clicked: cleared when it is that tag, else that tag.
std::optional<QString> toggledTagFilter(const std::optional<QString>& current, const QString& tag);

QString emptyTitle(const TaskList& list, bool searchActive);
QString emptyMessage(const TaskList& list, bool searchActive);
std::optional<EmptyArt> emptyArt(const TaskList& list, bool searchActive);

} // namespace ListHeader

} // namespace zembra
