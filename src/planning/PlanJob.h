#pragma once

#include "engine/SafeFileWriter.h"
#include "engine/TaskInsertion.h"
#include "engine/TaskModel.h"
#include "engine/TaskWriter.h"
#include "planning/PlanToday.h"
#include "platform/Expected.h"
#include "state/EditError.h"
#include "state/UndoStep.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <variant>

namespace zembra {

class Clock;

// A copy of the task into the daily note of `day`, its own line marked forwarded.
struct PlanForward {
    QUrl target; // the daily note of `day`; it exists before the job runs
    QDate day;
    QString sourceNotePath; // the task's note relative to the vault, or its file name outside it
    bool linkBack = true; // the copy links back to the task's note (not when that is a daily note itself)
    QUrl vaultRoot;
    std::optional<TaskInsertionSettings> insertion;
};

// A change of the task's own line: the note's whole text and the task's line in it, to the new text.
using PlanInPlace = std::function<TaskWriter::Result(const QString& text, int lineIndex)>;

// The file work of one review action.
using PlanJob = std::variant<PlanInPlace, PlanForward>;

// A forward that could not be finished nor taken back: its copy stays in the daily note.
struct PlanForwardStranded {
    QString dailyNote; // file name of the daily note holding the copy
    QString note; // file name of the task's note
    bool originalUnchanged = false; // the task's note was read again and its line is not marked
    friend bool operator==(const PlanForwardStranded&, const PlanForwardStranded&) = default;
};

using PlanJobError = std::variant<PlanTaskMissing, PlanForwardStranded, TaskWriter::WriteError, SafeFileWriter::Error>;

struct PlanJobResult {
    // One per note written, for the undo step: the task's note first, then the daily note.
    QList<EditSnapshot> snapshots;
    // The insertion heading that the daily note lacks (the copy went to its end).
    std::optional<QString> missingHeading;
    // Set when the forward landed but the task's note changed elsewhere at the same moment, so the notes no
    // longer hold what the job wrote and there is nothing to undo (snapshots is empty then).
    std::optional<QString> notice;
};

// The vault's note paths for the back-links of forwards, listed once and reused for ten minutes. Used only on
// the file-writes queue.
class NotePathCache {
public:
    static constexpr qint64 kMaxAgeSeconds = 600;

    explicit NotePathCache(const Clock& clock);
    // Lists the folder now.
    void warmNotePaths(const QUrl& root);
    // The folder's note paths, listed again when the cache holds another folder or is ten minutes old.
    QStringList cachedNotePaths(const QUrl& root);
    // How many times a folder was listed (tests).
    int listings() const { return m_listings; }

private:
    const Clock& m_clock;
    QUrl m_root;
    QStringList m_paths;
    QDateTime m_takenAt;
    int m_listings = 0;
};

// Runs a job against the notes: finds the task's line in its note's current text, applies the change and writes
// through the conflict-checking writer, once more from new reads after a conflict. A forward writes the daily note
// first and the task's note second, and takes the copy back when the second write did not land.
Expected<PlanJobResult, PlanJobError> runPlanJob(
    const PlanJob& job, const TaskItem& task, const QDate& today, NotePathCache& notePaths, const QUrl& vaultFolder);

// A job error as the app state's edit error, for its banner sentence (the plan's own errors as a sentence).
EditError planEditError(const PlanJobError& error);
QString describePlanJobError(const PlanJobError& error);

} // namespace zembra
