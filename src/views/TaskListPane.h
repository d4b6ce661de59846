#pragma once

#include "app/style/StyleState.h"
#include "views/ListHeader.h"
#include "views/ListRowModel.h"
#include "views/ListSections.h"
#include "views/RowCommands.h"
#include "views/TaskRowView.h"

#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QStackedWidget;

namespace zembra {

class AppState;
class Clock;
class EmptyStateView;
class ListHeaderView;
class Preferences;
class SearchBar;
class UrlOpener;

// The list of rows: paints through TaskRowView, drags a task's payload, and takes task drops on rows.
class TaskRowList : public QListView {
    Q_OBJECT
public:
    explicit TaskRowList(QWidget* parent = nullptr);

Q_SIGNALS:
    void tasksDropped(const QList<TaskDragPayload>& payloads, int row);
    void dropRowChanged(int row);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int taskRowAt(const QPoint& pos) const;
};

// One list on screen: its header and toolbar, the search bar with tag chips, and its sections of rows, or its
// empty state. It reads the shown list from the app state and follows its changes; every change to a note
// goes through the app state.
class TaskListPane : public QWidget {
    Q_OBJECT
public:
    TaskListPane(AppState& state, const Clock& clock, Preferences& preferences, UrlOpener& opener,
        QWidget* parent = nullptr, StyleState* style = nullptr);
    ~TaskListPane() override;

    // Reads the list and its rows again (done by itself after every change it follows).
    void refresh();

    // What a click on a link in a title does; by default a wiki link shows its note's list, anything else
    // goes through the link gate to the opener, and a refusal shows in the error banner.
    void setLinkHandler(std::function<void(const QUrl&)> handler) { m_linkHandler = std::move(handler); }

    ListHeaderView* header() const { return m_header; }
    SearchBar* searchBar() const { return m_searchBar; }
    TaskRowList* view() const { return m_view; }
    ListRowModel* model() const { return m_model; }
    TaskRowView* rowView() const { return m_rowView; }
    EmptyStateView* emptyState() const { return m_empty; }
    // The context menu last opened, while it is open.
    QMenu* contextMenu() const { return m_menu; }
    bool isSearching() const { return m_isSearching; }
    bool overdueExpanded() const;

    // The menu for a row, built from the row's current values (none for a heading).
    QMenu* buildContextMenu(int row, QWidget* parent);

Q_SIGNALS:
    // After the rows were read again.
    void refreshed();

private:
    void scheduleRefresh();
    void selectRow(int row);
    void openRow(int row);
    void toggleRow(int row);
    void showContextMenu(const QPoint& pos);
    void openLink(const QUrl& url);
    void beginSearch();
    void closeSearch();
    bool cardMode() const;

    AppState& m_state;
    const Clock& m_clock;
    Preferences& m_preferences;
    UrlOpener& m_opener;
    QPointer<StyleState> m_style;
    RowCommands m_commands;
    RowActions m_actions;
    SectionCache m_cache;
    std::function<void(const QUrl&)> m_linkHandler;

    ListHeaderView* m_header;
    SearchBar* m_searchBar;
    QStackedWidget* m_stack;
    TaskRowList* m_view;
    ListRowModel* m_model;
    TaskRowView* m_rowView;
    EmptyStateView* m_empty = nullptr;
    QPointer<QMenu> m_menu;
    bool m_isSearching = false;
    bool m_refreshPending = false;
    QString m_shownListId;
};

} // namespace zembra
