// Undo and redo over note snapshots: a step puts notes back only while each holds exactly the text the step
// expects, so a change made meanwhile by another editor is never overwritten.

#include "state/NoteEditor.h"

#include "platform/Concurrency.h"
#include "platform/SerialQueue.h"
#include "state/NoteTransaction.h"
#include "state/ObservedField.h"

#include <algorithm>

namespace zembra {

void NoteEditor::setUndoStack(QList<UndoStep> stack)
{
    m_undoStack = std::move(stack);
    Q_EMIT undoStackChanged();
}

void NoteEditor::setRedoStack(QList<UndoStep> stack)
{
    m_redoStack = std::move(stack);
    Q_EMIT redoStackChanged();
}

void NoteEditor::updateUndoFlags()
{
    assignObserved(*this, m_canUndo, !m_undoStack.isEmpty(), &NoteEditor::canUndoChanged);
    assignObserved(*this, m_canRedo, !m_redoStack.isEmpty(), &NoteEditor::canRedoChanged);
}

void NoteEditor::setIsRestoringFiles(bool restoring)
{
    assignObserved(*this, m_isRestoringFiles, restoring, &NoteEditor::isRestoringFilesChanged);
}

QUuid NoteEditor::pushUndoStep(QList<EditSnapshot> snapshots, const QUrl& vaultFolder)
{
    const QUuid id = QUuid::createUuid();
    QList<UndoStep> undo = m_undoStack;
    undo.append(UndoStep { id, std::move(snapshots), vaultFolder.isEmpty() ? this->vaultFolder() : vaultFolder });
    while (undo.size() > kUndoLimit)
        undo.removeFirst();
    setUndoStack(std::move(undo));
    setRedoStack({});
    updateUndoFlags();
    return id;
}

std::optional<QUuid> NoteEditor::lastUndoStepID() const
{
    if (m_undoStack.isEmpty())
        return std::nullopt;
    return m_undoStack.last().id;
}

void NoteEditor::performUndoRedo(bool undo)
{
    if (m_isRestoringFiles)
        return;
    setIsRestoringFiles(true);
    // The step is chosen only after every edit queued before has been written and its main-thread end, posted
    // before this hop's, has recorded its step.
    runInBackground(
        *m_fileWritesQueue, this, [] {}, [this, undo] { beginRestore(undo); });
}

void NoteEditor::beginRestore(bool undo)
{
    QList<UndoStep> stack = undo ? m_undoStack : m_redoStack;
    if (stack.isEmpty()) {
        setIsRestoringFiles(false);
        return;
    }
    const UndoStep step = stack.takeLast();
    if (undo)
        setUndoStack(std::move(stack));
    else
        setRedoStack(std::move(stack));
    const QString verb = undo ? QStringLiteral("undo") : QStringLiteral("redo");
    // Within the vault the step was made in, whatever vault is shown now.
    runInBackground(
        *m_fileWritesQueue, this,
        [files = step.files, verb, folder = step.vaultFolder] { return restoreSnapshots(files, verb, folder); },
        [this, step, undo](
            const Expected<QList<EditSnapshot>, RestoreFailure>& outcome) { finishUndoRedo(step, undo, outcome); });
}

Expected<QList<NoteEditor::EditSnapshot>, NoteEditor::RestoreFailure> NoteEditor::restoreSnapshots(
    const QList<EditSnapshot>& snapshots, const QString& verb, const QUrl& vaultFolder)
{
    const Expected<QList<QString>, NoteTransaction::RestoreError> restored
        = NoteTransaction::restore(snapshots, vaultFolder);
    if (!restored)
        return unexpected(RestoreFailure { restored.error().message(verb) });
    // The step turned around: each note's new snapshot puts back what the restore replaced.
    QList<EditSnapshot> turned;
    for (qsizetype i = snapshots.size() - 1; i >= 0; --i)
        turned.append(EditSnapshot { snapshots[i].url, (*restored)[i], snapshots[i].content });
    return turned;
}

void NoteEditor::finishUndoRedo(
    const UndoStep& step, bool undo, const Expected<QList<EditSnapshot>, RestoreFailure>& outcome)
{
    setIsRestoringFiles(false);
    for (const EditSnapshot& snapshot : step.files)
        reparseFile(snapshot.url);
    if (!outcome) {
        QList<UndoStep> stack = undo ? m_undoStack : m_redoStack;
        stack.append(step);
        if (undo)
            setUndoStack(std::move(stack));
        else
            setRedoStack(std::move(stack));
        updateUndoFlags();
        showError(outcome.error().message);
        return;
    }
    const UndoStep turned { step.id, *outcome, step.vaultFolder };
    if (undo) {
        QList<UndoStep> redo = m_redoStack;
        redo.append(turned);
        setRedoStack(std::move(redo));
    } else {
        QList<UndoStep> undoStack = m_undoStack;
        undoStack.append(turned);
        setUndoStack(std::move(undoStack));
    }
    updateUndoFlags();
    Q_EMIT undoStepRestored(step, undo);
}

} // namespace zembra
