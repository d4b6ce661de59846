#pragma once

#include "engine/TaskModel.h"
#include "state/TaskRefState.h"
#include "state/TaskTable.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace zembra {

// Where the user is: the shown list and its back-and-forward history, the selected task, the task whose card is
// open, the focus requests of the shown list and whether the list switcher is up. It knows nothing of the lists
// themselves: the list reader sends it back to Today when the shown list goes away. Main thread.
class Navigation final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> activeListId READ activeListId WRITE setActiveListId NOTIFY activeListIdChanged)
    Q_PROPERTY(QStringList recentListIds READ recentListIds NOTIFY recentListIdsChanged)
    Q_PROPERTY(int navIndex READ navIndex NOTIFY navIndexChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY navIndexChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY navIndexChanged)
    Q_PROPERTY(bool showListSwitcher READ showListSwitcher WRITE setShowListSwitcher NOTIFY showListSwitcherChanged)

public:
    // At most this many lists are kept in the history; the oldest go first.
    static constexpr qsizetype kHistoryLimit = 50;

    explicit Navigation(QObject* parent = nullptr);

    const std::optional<QString>& activeListId() const { return m_activeListId; }
    // Shows the list without entering it in the history.
    void setActiveListId(std::optional<QString> id);
    // Shows the list and enters it in the history after the current entry (dropping the entries ahead of it);
    // nothing when it is shown already.
    void selectList(const QString& listId);
    void goBack();
    void goForward();
    bool canGoBack() const { return m_navIndex > 0; }
    bool canGoForward() const;
    const QStringList& recentListIds() const { return m_recentListIds; }
    int navIndex() const { return m_navIndex; }

    // Holders that announce their own changes; the setters below skip equal references.
    TaskRefState& selection() { return m_selection; }
    TaskRefState& openCard() { return m_openCard; }
    FocusRequests& focusRequests() { return m_focusRequests; }
    void setSelection(std::optional<TaskRef> ref);
    void setOpenCard(std::optional<TaskRef> ref);
    // After the table went from `before` to `after` (by `diff`): the open card, then the selection, move with
    // their tasks when lines came or went above them. A reference whose task is not found again stays as it was,
    // so a task that leaves and comes back is selected again.
    void followTasks(const TasksByFile& before, const TasksByFile& after, const TaskTable::Diff& diff);

    bool showListSwitcher() const { return m_showListSwitcher; }
    void setShowListSwitcher(bool show);

Q_SIGNALS:
    void activeListIdChanged();
    void recentListIdsChanged();
    void navIndexChanged();
    void showListSwitcherChanged();

private:
    void setNavIndex(int index);
    void setRecentListIds(QStringList ids);

    std::optional<QString> m_activeListId;
    QStringList m_recentListIds;
    int m_navIndex = -1;
    TaskRefState m_selection;
    TaskRefState m_openCard;
    FocusRequests m_focusRequests;
    bool m_showListSwitcher = false;
};

} // namespace zembra
