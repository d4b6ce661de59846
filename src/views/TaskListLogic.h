#pragma once

#include "engine/TaskList.h"
#include "index/TaskIndex.h"
#include "index/WaitingOn.h"
#include "platform/Sounds.h"
#include "views/ComposerModel.h"
#include "views/TaskRowLogic.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>

namespace zembra {

class AppState;
class Clock;
class Preferences;
class Scheduler;
class TaskListModel;

// What the shown list does, without its widgets: selection and opening, ticking with its delay, the keys, the
// focus between list, search field and composer, and the composer's commits. It reads the rows from the model
// the list draws and changes notes only through the app state. The widgets report focus and keys to it and
// follow its signals.
class TaskListLogic : public QObject {
    Q_OBJECT
public:
    struct Services {
        AppState& state;
        const Clock& clock;
        Preferences& preferences;
        Scheduler& scheduler;
        Sounds& sounds;
    };

    // How long a tick shows before it is written, with reduce motion off and on, and how long the mark stays
    // after that.
    static constexpr std::chrono::milliseconds kTickDelay { 600 };
    static constexpr std::chrono::milliseconds kReducedTickDelay { 200 };
    static constexpr std::chrono::milliseconds kMarkAfterTick { 1500 };

    TaskListLogic(Services services, const TaskListModel& model, QObject* parent = nullptr);

    // The list shown and its tasks (after search and tag filter), read after the model took their rows. Another
    // list closes the search, the composer and any open card.
    void setShown(const TaskList& list, TaskRows tasks);
    const std::optional<TaskList>& list() const { return m_list; }
    const TaskRows& tasks() const { return m_tasks; }

    // ---- Focus, as the widgets report it
    bool listFocused() const { return m_listFocused; }
    void setListFocused(bool focused);
    // A text editor (a title, notes, the search or composer field) holds the keyboard focus.
    void setTextEditorFocused(bool focused) { m_textEditorFocused = focused; }
    bool searchFocused() const { return m_searchFocused; }
    void setSearchFocused(bool focused) { m_searchFocused = focused; }
    void setReduceMotion(bool on) { m_reduceMotion = on; }
    bool reduceMotion() const { return m_reduceMotion; }

    // ---- Operations
    void selectTask(const TaskItem& task);
    void openTask(const TaskItem& task);
    void toggleWithAnimation(const TaskItem& task);
    // Moves the selection one shown task up (-1) or down (+1); false when no task is shown.
    bool moveSelection(int step);
    // Ticks the selected task and selects the next open one; false when the selection is not shown.
    bool toggleSelectionAndAdvance();
    void openComposer(bool atBottom);
    void resetComposer();
    void closeComposer();
    void beginSearch();
    void closeSearch();
    void requestNewTask();
    bool isSearching() const { return m_isSearching; }

    // The model's task rows in outline order (each row's shown subtasks right after it), and as tasks.
    QList<int> visibleRows() const;
    QList<TaskItem> visibleTasks() const;
    int openCount() const;
    bool cardMode() const;

    // Handles a key of the list; false when it is not the list's (it then goes on to others). Ctrl stands for
    // the command key.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    // ---- Ticks in flight
    const QSet<QString>& completing() const { return m_completing; }
    RowMarks marks() const { return RowMarks { m_completing }; }

    // ---- Composer
    ComposerModel& composer() { return m_composer; }
    const ComposerModel& composer() const { return m_composer; }
    // Where a committed line goes, for the shown list (empty for a list that takes no new tasks).
    QString destinationText() const;
    static QString destinationText(const TaskList& list, const WaitingSettings& waiting);
    // Whether the list takes new tasks (composer, new-task bar, mail drops).
    bool takesNewTasks() const;
    static bool takesNewTasks(const TaskList& list, const WaitingSettings& waiting);
    // The last shown task whose line holds the text.
    std::optional<TaskItem> findAddedTask(const QString& text) const;
    // The draft as one line (line breaks made spaces, trimmed), shorthands and date words written out, handed to
    // quick add. False when nothing was handed over or quick add refused it: the draft then stays.
    bool commitComposer();
    // The line a draft becomes, or none for a draft of blanks.
    static std::optional<QString> composerLine(const QString& draft, const QDate& today);

Q_SIGNALS:
    // The rows of these task ids draw their tick mark anew.
    void completingChanged(const QSet<QString>& ids);
    // The list (not a field in it) should take the keyboard focus.
    void listFocusRequested();
    void searchChanged();
    // The search field should take the keyboard focus.
    void searchFocusRequested();
    // Scroll so this model row shows.
    void scrollRequested(int row);

private:
    void selectionChanged();
    void openCardChanged();
    std::optional<int> selectedRow(const QList<int>& rows) const;

    Services m_s;
    const TaskListModel& m_model;
    std::optional<TaskList> m_list;
    TaskRows m_tasks;
    ComposerModel m_composer;
    QSet<QString> m_completing;
    bool m_listFocused = false;
    bool m_textEditorFocused = false;
    bool m_searchFocused = false;
    bool m_isSearching = false;
    bool m_reduceMotion = false;
};

} // namespace zembra
