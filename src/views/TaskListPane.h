#pragma once

#include "app/style/AccessibleParts.h"
#include "app/style/StyleState.h"
#include "platform/PreferenceKey.h"
#include "state/TaskMailDrop.h"
#include "views/ListDropArea.h"
#include "views/ListHeader.h"
#include "views/ListSections.h"
#include "views/ListSpring.h"
#include "views/RowCommands.h"
#include "views/RowMotion.h"
#include "views/TaskCardView.h"
#include "views/TaskListLogic.h"
#include "views/TaskListModel.h"
#include "views/TaskRowView.h"

#include <QListView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QDrag;
class QStackedWidget;
class QVBoxLayout;

namespace zembra {

// Whether Today's overdue section shows its tasks (the header's disclosure button; collapsed while unset).
inline const PreferenceKey<bool> kOverdueExpanded { "zmb.today.overdueExpanded", false };

class AppState;
class Clock;
class ComposerCard;
class NewTaskBar;
class EmptyStateView;
class ListHeaderView;
class Preferences;
class Scheduler;
class SearchBar;
class Sounds;
class UrlOpener;

// The list of rows: paints through TaskRowView, drags a task's payload, and takes task and mail drops on rows.
// Screen readers see each row (and the painted button of a heading) as a part of the list, as the owner describes it.
class TaskRowList : public QListView, public AccessiblePartsSource {
    Q_OBJECT
public:
    explicit TaskRowList(QWidget* parent = nullptr);

    // What a screen reader finds on a row: how many parts (0 for a line it skips), each part (its key is set
    // here), and what its actions do.
    struct RowAccess {
        std::function<int(int row)> count;
        std::function<AccessiblePart(int row, int part)> part;
        std::function<void(int row, int part, const QString& action)> act;
    };
    void setRowAccess(RowAccess access) { m_access = std::move(access); }
    // Something a reader sees changed beyond the model's own signals (a tick playing, the selection).
    void rowsChangedForReaders();

    void setModel(QAbstractItemModel* model) override;
    QAccessible::Role accessibleWidgetRole() const override { return QAccessible::List; }
    int accessiblePartCount() const override;
    AccessiblePart accessiblePart(int index) const override;
    int accessiblePartIndex(const QString& key) const override;
    void doAccessiblePartAction(int index, const QString& action) override;

    // Asked first for every key; true takes it. The list's own keys it does not take go on to the parent.
    void setKeyHandler(std::function<bool(QKeyEvent*)> handler) { m_keyHandler = std::move(handler); }
    // Whether rows take mail now (asked while a drag moves); tasks are always offered.
    void setMailAccepted(std::function<bool()> accepts) { m_acceptsMail = std::move(accepts); }
    // Asked at once for a drop on a row, with what the drag carried: true takes it.
    void setDropHandler(std::function<bool(const DropContents&, int row)> handler)
    {
        m_dropHandler = std::move(handler);
    }
    // Where mail goes that hovers the list but no row: the list's own drop target.
    void setListDropArea(ListDropArea* area) { m_listDrop = area; }
    // What runs a drag once it is made (its payload and picture set); none: the drag's own loop. Tests record the
    // drag here, since the real loop waits for the pointer.
    void setDragRunner(std::function<Qt::DropAction(QDrag&)> run) { m_runDrag = std::move(run); }

Q_SIGNALS:
    void dropRowChanged(int row);
    // A press below the rows, where no row is.
    void emptyAreaPressed();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int taskRowAt(const QPoint& pos) const;
    // Drags the row's task: its payload, with the row as it is drawn for a picture held where it was pressed.
    void dragRow(const QModelIndex& index, const QPoint& pressedAt);
    // Whether the drag carries a type the rows take now.
    bool offersDropType(const QMimeData& mime) const;

    std::function<bool(QKeyEvent*)> m_keyHandler;
    std::function<bool()> m_acceptsMail;
    std::function<bool(const DropContents&, int)> m_dropHandler;
    std::function<Qt::DropAction(QDrag&)> m_runDrag;
    QPointer<ListDropArea> m_listDrop;
    RowAccess m_access;
    // The (row, part) of each part a reader sees, worked out again after the rows changed.
    mutable QList<std::pair<int, int>> m_parts;
    mutable bool m_partsStale = true;
    // The row pressed with the left button, and where, until the release or a drag.
    QPersistentModelIndex m_pressedIndex;
    QPoint m_pressedAt;
};

// One list on screen: its header and toolbar, the search bar with tag chips, and its sections of rows, or its
// empty state. It reads the shown list from the app state and follows its changes; every change to a note
// goes through the app state.
class TaskListPane : public QWidget {
    Q_OBJECT
public:
    // `sounds` none: silent; `scheduler` none: the main one.
    TaskListPane(AppState& state, const Clock& clock, Preferences& preferences, UrlOpener& opener,
        QWidget* parent = nullptr, StyleState* style = nullptr, Sounds* sounds = nullptr,
        Scheduler* scheduler = nullptr);
    ~TaskListPane() override;

    // Reads the list and its rows again (done by itself after every change it follows).
    void refresh();

    // What a click on a link in a title does; by default a wiki link shows its note's list, anything else
    // goes through the link gate to the opener, and a refusal shows in the error banner.
    void setLinkHandler(std::function<void(const QUrl&)> handler) { m_linkHandler = std::move(handler); }

    ListHeaderView* header() const { return m_header; }
    SearchBar* searchBar() const { return m_searchBar; }
    TaskRowList* view() const { return m_view; }
    TaskListModel* model() const { return m_model; }
    TaskRowView* rowView() const { return m_rowView; }
    RowMotion& rowMotion() const { return *m_motion; }
    ListSpring& listSpring() const { return *m_spring; }
    TaskListLogic& logic() { return *m_logic; }
    EmptyStateView* emptyState() const { return m_empty; }
    // The context menu last opened, while it is open.
    QMenu* contextMenu() const { return m_menu; }
    bool isSearching() const { return m_logic->isSearching(); }
    bool overdueExpanded() const;

    ComposerCard* topComposer() const { return m_topCard; }
    ComposerCard* bottomComposer() const { return m_bottomCard; }
    NewTaskBar* newTaskBar() const { return m_newTaskBar; }

    // The place between the header and the search bar (a banner of another view); none empties it. The pane
    // takes the widget.
    void setBanner(QWidget* banner);
    // What stands in for the empty state of a list without tasks; a hook that gives none keeps the usual one.
    void setEmptyContent(std::function<QWidget*(const TaskList& list)> hook) { m_emptyHook = std::move(hook); }

    // The menu for a row, built from the row's current values (none for a heading).
    QMenu* buildContextMenu(int row, QWidget* parent);
    // Takes a drop on a row, or on the list itself (`row` -1), or refuses it, at once: dragged tasks go to the
    // row's task (the list itself takes none); mail, where the shown list takes new tasks, becomes new tasks of that
    // list; a mail drop that yields no task says why.
    bool dropOnRow(const DropContents& contents, int row);
    // The list's whole area as a target for mail, with its accent border.
    ListDropArea* dropArea() const { return m_dropArea; }
    // Where dropped mail files are loaded (tests finish loads themselves).
    void setDropLoading(std::shared_ptr<DropLoading> loading) { m_dropLoading = std::move(loading); }

    // What the card's "More…" opens after selecting its task (the "Task Details" window); none: nothing opens.
    void setDetailsOpener(std::function<void()> opener) { m_detailsOpener = std::move(opener); }
    // The open card on its row, while one is open.
    TaskCardView* card() const { return m_card; }

Q_SIGNALS:
    // After the rows were read again.
    void refreshed();

private:
    void scheduleRefresh();
    // Takes up, while a banner stands over the rows, the room kept for the hidden search bar and top composer.
    void fitBannerGap();
    void selectRow(int row);
    void openRow(int row);
    void toggleRow(int row);
    void toggleOverdue();
    // The parts a reader finds on a line: a task's row; the Overdue heading and its button; a titled heading.
    int accessibleParts(int row) const;
    AccessiblePart accessiblePart(int row, int part) const;
    void doAccessibleAction(int row, int part, const QString& action);
    void showContextMenu(const QPoint& pos);
    void openLink(const QUrl& url);
    bool cardMode() const;
    bool handleKey(QKeyEvent* event);
    void redrawTasks(const QSet<QString>& ids);
    void redrawSelection();
    // Puts the open card on its row, gives it a newer reading of its task, or takes it away.
    void syncCard();
    void closeCard();
    // Runs a change of a row's height and lays the rows out at once, keeping the scroll position.
    void keepingScroll(const std::function<void()>& change);
    void styleScrollBar();
    // Where the task rows on screen start, by task id.
    ListSpring::Tops visibleRowTops() const;

    AppState& m_state;
    const Clock& m_clock;
    Preferences& m_preferences;
    UrlOpener& m_opener;
    QPointer<StyleState> m_style;
    RowCommands m_commands;
    RowActions m_actions;
    SectionCache m_cache;
    std::optional<NoteLabels> m_labels;
    std::function<void(const QUrl&)> m_linkHandler;
    std::function<QWidget*(const TaskList&)> m_emptyHook;
    std::shared_ptr<DropLoading> m_dropLoading = DropLoading::background();
    ListDropArea* m_dropArea = nullptr;

    ListHeaderView* m_header;
    SearchBar* m_searchBar;
    QStackedWidget* m_stack;
    TaskRowList* m_view;
    TaskListModel* m_model;
    TaskRowView* m_rowView;
    RowMotion* m_motion;
    ListSpring* m_spring = nullptr;
    std::unique_ptr<Sounds> m_ownSounds;
    Sounds* m_sounds = nullptr;
    std::function<void()> m_detailsOpener;
    QPointer<TaskCardView> m_card;
    QPointer<QWidget> m_cardHolder;
    QPersistentModelIndex m_cardIndex;
    TaskListLogic* m_logic;
    ComposerCard* m_topCard = nullptr;
    ComposerCard* m_bottomCard = nullptr;
    // While the composer is open at the foot: the row it took the place of, kept in view as the list shrinks (a
    // number, as the model is rebuilt when the composer opens).
    int m_keepVisibleRow = -1;
    NewTaskBar* m_newTaskBar = nullptr;
    QVBoxLayout* m_bannerPlace = nullptr;
    QVBoxLayout* m_searchHolder = nullptr;
    QVBoxLayout* m_topHolder = nullptr;
    static constexpr int kSearchBarTop = 16;
    static constexpr int kTopComposerTop = 8;
    QPointer<QWidget> m_banner;
    QPointer<QWidget> m_emptyContent;
    EmptyStateView* m_empty = nullptr;
    QPointer<QMenu> m_menu;
    std::optional<TaskRef> m_drawnSelection;
    bool m_focusNextCard = false; // a card opened now takes the focus in its title
    bool m_refreshPending = false;
    bool m_refreshing = false;
    QString m_shownListId;
};

} // namespace zembra
