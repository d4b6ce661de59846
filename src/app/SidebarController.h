#pragma once

#include "app/ExpandedFoldersStore.h"
#include "app/SidebarItems.h"
#include "engine/TaskDragPayload.h"
#include "platform/OneShotTimer.h"
#include "state/TaskMailDrop.h"

#include <QObject>
#include <functional>
#include <memory>

namespace zembra {

class Preferences;

// The sidebar's behaviour without its drawing: it holds what the app state shows (`SidebarInputs`) and the
// sidebar's own state (expanded folders, keyboard cursor, pressed, hovered and drop-target rows), lays out
// the lines, and turns clicks, keys and drops into requests for the app state. The view draws `layout()` and
// forwards input here.
class SidebarController : public QObject {
    Q_OBJECT
public:
    enum class Key { Up, Down, Left, Right };
    enum class Footer { NewSmartList, Settings };

    SidebarController(Preferences& preferences, const OneShotTimerFactory& timers, QObject* parent = nullptr);
    ~SidebarController() override;

    // New inputs from the app state; a change of the selected vault saves the old vault's folders at once and
    // loads the new vault's; a change of the active list drops the folder cursor.
    void setInputs(SidebarInputs inputs);
    const SidebarInputs& inputs() const { return m_inputs; }
    const SidebarPresentation& presentation() const { return m_presentation; }
    const SidebarLayout& layout() const { return m_layout; }
    // The line holding a row id; -1 when none.
    int lineOf(const QString& rowId) const;
    const SidebarRowSpec* row(const QString& rowId) const;

    // The view was put on screen: reload the selected vault's expanded folders.
    void shown();
    void setFocused(bool focused);
    void setExpanded(const QSet<QString>& expanded);
    // Writes a pending save of expanded folders now (quit).
    void flushPendingSave() { m_store.flush(); }

    // Mouse: click (mouse-up), press (mouse-down). `press` returns true when a selection is now pending: the view
    // draws the row active first and then calls `finishPress` from the event loop.
    void tap(const QString& rowId);
    bool press(const QString& rowId);
    void finishPress();
    // Keyboard; false when the key is not handled and should pass on.
    bool key(Key key);

    // Pointer and drags over rows (none = over no row).
    void setHovered(const std::optional<QString>& rowId);
    const std::optional<QString>& hoveredRowId() const { return m_hovered; }
    // A drag over a row: whether it would take the drag; marks the row as the drop target and starts the
    // spring-open countdown on folders. A row that takes no tasks refuses a drag that holds any.
    bool dragOver(const std::optional<QString>& rowId, bool carriesTasks, bool carriesMail);
    const std::optional<QString>& dropTargetRowId() const { return m_dropTarget; }
    // A drop on a row, taken or refused at once: note rows take tasks and mail, the lists that take new tasks
    // mail. The items load afterwards and arrive at `dropTasks` or `dropMail`, or as one `dropNotice`.
    bool drop(const QString& rowId, const DropContents& contents);
    // Where drops load their items (tests finish the loads themselves).
    void setDropLoading(std::shared_ptr<DropLoading> loading) { m_dropLoading = std::move(loading); }
    // The loaded items of a drop: true when the row took them.
    bool dropTasks(const QString& rowId, const QList<TaskDragPayload>& payloads);
    bool dropMail(const QString& rowId, const QStringList& taskTexts);

    // Context menu of a row (titles, in order) and whether each entry is enabled; and running one.
    QStringList menuFor(const QString& rowId) const;
    bool menuEntryEnabled(const QString& rowId, int index) const;
    void triggerMenu(const QString& rowId, int index);

    // The vault switcher's entries (names, the selected one marked) and choosing one.
    void chooseVault(int index);

    // Footer buttons; disabled (with a reason) until the windows they open are wired.
    void setSmartListEditor(std::function<void(const SmartListDefinition&)> open);
    void setSettingsOpener(std::function<void()> open);
    bool footerEnabled(Footer button) const;
    QString footerTooltip(Footer button) const;
    void triggerFooter(Footer button);

Q_SIGNALS:
    // The lines changed: `changedLines` lists the lines to repaint, or is empty when everything moved.
    void layoutChanged(const QList<int>& changedLines, bool geometryChanged);
    void scrollToLine(int line);
    // New inputs arrived (the skeleton may come or go).
    void inputsChanged();
    void selectListRequested(const QString& listId);
    void selectVaultRequested(const zembra::Vault& vault);
    void deleteSmartListRequested(const QUuid& id);
    void moveDroppedTaskRequested(const zembra::TaskDragPayload& payload, const QUrl& note);
    void quickAddRequested(const QStringList& texts, const zembra::TaskList& list);
    // One sentence about a drop that added nothing.
    void dropNotice(const QString& sentence);

private:
    void relayout();
    void loadExpanded();
    void expandedChanged();

    SidebarInputs m_inputs;
    SidebarPresentation m_presentation;
    SidebarLayout m_layout;
    bool m_laidOut = false; // m_layout was made from m_inputs
    QHash<QString, int> m_lineById;
    ExpandedFoldersStore m_store;
    std::unique_ptr<OneShotTimer> m_springTimer;
    std::optional<QString> m_hovered;
    std::optional<QString> m_dropTarget;
    std::function<void(const SmartListDefinition&)> m_openSmartListEditor;
    std::function<void()> m_openSettings;
    std::shared_ptr<DropLoading> m_dropLoading = DropLoading::background();
};

} // namespace zembra
