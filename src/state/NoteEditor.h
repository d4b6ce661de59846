#pragma once

#include "engine/TaskBlock.h"
#include "engine/TaskDragPayload.h"
#include "engine/TaskInsertion.h"
#include "engine/TaskList.h"
#include "engine/TaskModel.h"
#include "engine/TaskWriter.h"
#include "engine/Vault.h"
#include "index/TasksByFile.h"
#include "index/WaitingOn.h"
#include "index/WrittenNote.h"
#include "platform/Expected.h"
#include "platform/OneShotTimer.h"
#include "state/EditError.h"
#include "state/IntentDonor.h"
#include "state/UndoStep.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zembra {

class Clock;
class ListReader;
class Preferences;
class SerialQueue;
class VaultIndexer;

// Every change the app makes to notes: the task edits of the views, quick add, task moves, and undo and redo of
// them, all run one at a time in request order on the file-writes queue; plus the error banner those changes
// (and the vault side) report to. It reads the shown vault, its task table, the waiting settings and the running
// indexer from the vault side, and the daily-note source from the list reader. Main thread; the static functions
// are pure (or touch notes only) and safe on any thread.
class NoteEditor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(bool isRestoringFiles READ isRestoringFiles NOTIFY isRestoringFilesChanged)

public:
    // What the editor reads; the vault side owns it, and it outlives the editor.
    struct Sources {
        const std::optional<Vault>& vault;
        const TasksByFile& table;
        const WaitingSettings& waiting;
        // The indexer of the shown vault, when one runs: edited notes are handed to it.
        const std::unique_ptr<VaultIndexer>& indexer;
    };

    struct Dependencies {
        Preferences& preferences;
        const Clock& clock;
        // Where quick add finds the daily note.
        ListReader& listReader;
    };

    struct Options {
        // How long the error banner shows a sentence, and the timer that clears it (none: one of the editor's own).
        std::chrono::milliseconds errorDisplayTime { 4000 };
        OneShotTimer* errorClearTimer = nullptr;
        // Where completions and captures are donated (none: logged only).
        IntentDonor* intentDonor = nullptr;
        // Where usage events go (none: they are dropped).
        std::function<void(const QString& name, const QVariantMap& properties)> trackEvent;
    };

    NoteEditor(Dependencies dependencies, Sources sources, Options options, QObject* parent = nullptr);
    // Finishes every queued write first.
    ~NoteEditor() override;

    // ---- Observed fields
    const std::optional<QString>& lastError() const { return m_lastError; }
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    bool isRestoringFiles() const { return m_isRestoringFiles; }

    // ---- Error banner
    // Shows one sentence for the display time; a newer one replaces it and starts its own time.
    void showError(const QString& message);
    // Closes the banner at once.
    void dismissError();

    // ---- Note edits (NoteEditor.cpp)
    // A pure change of a note's whole text. It depends on its input alone: after a write conflict it runs again
    // on the note's current text.
    using Transform = std::function<TaskWriter::Result(const QString& text)>;
    // Why an edit failed: the transform's own error, the note's read or write, or anything else (a sentence).
    using OtherEditError = zembra::OtherEditError;
    using EditError = zembra::EditError;

    // Every change to one note: read, transform, write under the read's check (redone once on a conflict),
    // parse; then one undo step and the lists updated. Runs on the file-writes queue, in request order.
    // What became of one edit: none when it was written (or changed nothing), else the banner's sentence.
    using EditDone = std::function<void(const std::optional<QString>& failure)>;
    void performFileEdit(const QUrl& url, Transform transform, EditDone done = {});
    // Hands the indexer a note's already-parsed tasks (null or empty: the note holds none).
    void applyParsedTasks(TaskBlockPtr block, const QUrl& url);
    // Hands the indexer a note this editor has just written, with its tasks: the indexer keeps them while the
    // file holds the text written.
    void applyWrittenNote(const WrittenNote& written, const QUrl& url);
    // The banner sentence for a failed edit of `url`.
    static QString editFailureMessage(const EditError& error, const QUrl& url);

    // ---- Task edit operations (NoteEditor.cpp). Each edit is bound to the task's line as it was read.
    // Ticks an open task (a recurring one also gets its next occurrence) or reopens a closed one.
    static TaskWriter::Result toggledContent(
        const QString& text, const TaskWriter::TaskAnchor& task, const QDate& today);
    void toggleCompletion(const TaskItem& task);
    void setStatus(const TaskItem& task, const TaskStatus& status);
    void setDue(const TaskItem& task, std::optional<QDate> date);
    void setScheduled(const TaskItem& task, std::optional<QDate> date);
    void setStart(const TaskItem& task, std::optional<QDate> date);
    void setPriority(const TaskItem& task, std::optional<Priority> priority);
    void setText(const TaskItem& task, const QString& text);
    void setNotes(const TaskItem& task, const QStringList& notes);
    // Any thread: donates off the calling thread.
    void donateIntent(IntentDonor::Intent intent, const QString& label);

    // ---- Quick add and moves (NoteEditorCapture.cpp)
    // Hands the texts to the note the list takes new tasks in; false when it takes none or there is no note.
    bool quickAdd(const QStringList& texts, const TaskList& list);
    // One text from the quick-add form: today's daily note of an Obsidian vault, else the vault's Inbox.md.
    // False when the text was not handed to a note, so the form can keep it.
    bool quickAddFromPopover(const QString& text);
    // The same, telling `done` on the main thread whether the line reached the note (none) or why not. When
    // false is returned, `done` is never called.
    bool quickAddFromPopover(const QString& text, EditDone done);
    void addTasks(const QStringList& texts, const QUrl& url, EditDone done = {});
    // The note text with the texts inserted (under the heading when set and found, else at the end). Sets
    // `headingMissing` when the heading was not found.
    static QString insertedContent(const QString& text, const QStringList& texts,
        const std::optional<TaskInsertionSettings>& settings, bool* headingMissing = nullptr);
    std::optional<QUrl> inboxNoteURL();
    std::optional<QUrl> quickAddDailyNoteURL();
    // A task dropped on a task row: moved before that task within its note, or to the end of the row's note.
    void dropTaskOnRow(const TaskDragPayload& payload, const TaskItem& rowTask);
    // Tasks dropped on a note: each payload checked, moved to the end of `target`; several from one note go in
    // descending line order.
    void moveDroppedTask(const TaskDragPayload& payload, const QUrl& target);
    void moveDroppedTasks(const QList<TaskDragPayload>& payloads, const QUrl& target);
    // Why a dropped payload is not moved, or none when it may be: a file URL of a .md note inside the vault.
    static std::optional<QString> refusedDropReason(const TaskDragPayload& payload, const Vault& vault);
    struct MoveOutcome {
        bool moved = false;
        std::optional<QString> error; // the banner sentence
        QList<zembra::EditSnapshot> snapshots; // the undo step of a move: the source, then the target
    };
    // The body of a cross-note move, on the file-writes queue: the target written first, then the source under
    // its read check (once more on another program's newer save); when the source cannot be written the copy is
    // taken out of the target again.
    static MoveOutcome moveTaskBetweenNotes(const QUrl& source, int lineIndex, const std::optional<QString>& lineBody,
        const QUrl& target, const QUrl& vaultFolder);

    // ---- Undo and redo (NoteEditorUndo.cpp)
    using EditSnapshot = zembra::EditSnapshot;
    using UndoStep = zembra::UndoStep;
    struct RestoreFailure {
        QString message;
    };
    static constexpr qsizetype kUndoLimit = 50;

    const QList<UndoStep>& undoStack() const { return m_undoStack; }
    const QList<UndoStep>& redoStack() const { return m_redoStack; }
    // Records a step made in `vaultFolder` (none: the vault shown now).
    QUuid pushUndoStep(QList<EditSnapshot> snapshots, const QUrl& vaultFolder = {});
    std::optional<QUuid> lastUndoStepID() const;
    void performUndoRedo(bool undo);
    // On the file-writes queue: checks every note, then writes each within the step's vault; a failed write rolls
    // back the notes written before it that nobody touched since. The new snapshots turn the step around.
    static Expected<QList<EditSnapshot>, RestoreFailure> restoreSnapshots(
        const QList<EditSnapshot>& snapshots, const QString& verb, const QUrl& vaultFolder);

    // The queue every note edit and restore runs on, in request order; work of other layers that writes notes
    // (plan jobs) is posted here too, so it keeps its place among the edits.
    SerialQueue& fileWritesQueue() { return *m_fileWritesQueue; }
    // Sends a usage event (the test hook when set, else the telemetry facade, never under the test suite).
    void track(const QString& name, const QVariantMap& properties);

    // ---- Tests and benchmarks: blocks until the file-writes queue is idle (its results still need the loop).
    void waitForFileWrites();
    // Edits of this process whose first write met another program's save.
    static int fileEditConflictCount();

Q_SIGNALS:
    void lastErrorChanged();
    void canUndoChanged();
    void canRedoChanged();
    void isRestoringFilesChanged();
    // Every assignment of a stack, also without a difference.
    void undoStackChanged();
    void redoStackChanged();
    // An undo (`undo` true) or redo restored every note of `step`; not sent when a restore failed.
    void undoStepRestored(const zembra::UndoStep& step, bool undo);

private:
    struct EditOutcome;
    static EditOutcome runFileEdit(const QUrl& url, const Transform& transform,
        const std::optional<ParserSettings>& settings, const QUrl& vaultFolder);
    void finishFileEdit(const EditOutcome& outcome);
    // Asks the indexer to parse a note of the shown vault again.
    void reparseFile(const QUrl& url);
    QUrl vaultFolder() const;
    void setLastError(std::optional<QString> error);
    void beginRestore(bool undo);
    void finishUndoRedo(const UndoStep& step, bool undo, const Expected<QList<EditSnapshot>, RestoreFailure>& outcome);
    void setUndoStack(QList<UndoStep> stack);
    void setRedoStack(QList<UndoStep> stack);
    void updateUndoFlags();
    void setIsRestoringFiles(bool restoring);

    Dependencies m_deps;
    Sources m_sources;
    Options m_options;

    std::optional<QString> m_lastError;
    std::unique_ptr<OneShotTimer> m_ownErrorClearTimer;
    OneShotTimer* m_errorClearTimer = nullptr;
    std::shared_ptr<IntentDonor> m_intentDonor;
    // Donations run here, off the caller's thread; the editor waits for them when it goes, since a donor handed in
    // may go with its owner right after.
    std::unique_ptr<SerialQueue> m_donations;
    QList<UndoStep> m_undoStack;
    QList<UndoStep> m_redoStack;
    bool m_canUndo = false;
    bool m_canRedo = false;
    bool m_isRestoringFiles = false;
    // Every note edit, move and restore, one at a time in request order. Destroyed before everything else: its
    // work holds copies only, and finishes what was queued.
    std::unique_ptr<SerialQueue> m_fileWritesQueue;
};

} // namespace zembra
