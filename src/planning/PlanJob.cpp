/*
 * Carries out one review action on the note files and returns the texts before and after for undo,
 * or a typed error. runPlanJob chooses between rewriting the task's own line and a forward that
 * touches two notes. Both paths hand callbacks to NoteTransaction and look the task up in the text
 * they are given, so a line that has shifted is still found. Back-links take their note paths from
 * a cache without a lock, so jobs that share it must run one after another.
 */
#include "planning/PlanJob.h"

#include "engine/NoteLines.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "state/NoteTransaction.h"

#include <QFileInfo>

namespace zembra {

namespace {

QString fileNameOf(const QUrl& url)
{
    return QFileInfo(url.path()).fileName();
}

// Whether the note's text has a candidate line reading as the task with the given status.
bool holdsTaskWithStatus(const QString& text, const TaskItem& task, int lineIndex, const TaskStatus& status)
{
    // The anchor starts from the task and then takes the given line and status, so one task can be
    // looked for as forwarded or with the status it had before.
    TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    anchor.lineIndex = lineIndex;
    anchor.status = status;
    return TaskWriter::locate(noteLines::split(text), anchor).hasValue();
}

} // namespace

NotePathCache::NotePathCache(const Clock& clock)
    : m_clock(clock)
{
}

void NotePathCache::warmNotePaths(const QUrl& root)
{
    m_paths = PlanToday::notePaths(root.toLocalFile());
    m_root = root;
    // Taken after the listing, so the age counts from its end and a slow listing does not use up
    // part of it.
    m_takenAt = m_clock.now();
    ++m_listings;
}

QStringList NotePathCache::cachedNotePaths(const QUrl& root)
{
    const QDateTime now = m_clock.now();
    // An age of 599 seconds is fresh, 600 is not. A time in the future, after the clock was set
    // back, counts as stale too; otherwise the list would be kept until the clock caught up.
    const bool fresh = m_takenAt.isValid() && m_takenAt.secsTo(now) < kMaxAgeSeconds && m_takenAt <= now;
    if (m_root != root || !fresh)
        warmNotePaths(root);
    return m_paths;
}

namespace {

// Whatever alternative the failure holds becomes a plain PlanJobError, so callers test one flat
// variant instead of one inside another.
PlanJobError flattened(const NoteTransaction::Failure<PlanJobError>& failure)
{
    return std::visit([](const auto& error) { return PlanJobError(error); }, failure);
}

Expected<PlanJobResult, PlanJobError> runInPlace(
    const PlanInPlace& change, const TaskItem& task, const QUrl& vaultFolder)
{
    NoteTransaction::Edit<PlanJobError> edit;
    edit.url = task.sourceFile;
    edit.vaultFolder = vaultFolder;
    // One retry after a conflict, from a new read; the line is written even when the change gives it back.
    edit.attempts = 2;
    edit.readAgainOnConflict = true;
    edit.writeUnchanged = true;
    edit.transform = [&change, &task](const QString& text) -> Expected<QString, PlanJobError> {
        // The line is searched in the text of this attempt, so a retry works with the place the
        // task has now, not with the one from the first read.
        const Expected<int, PlanTaskMissing> line = PlanToday::locateTask(task, text);
        if (!line)
            return unexpected(PlanJobError(PlanTaskMissing {}));
        TaskWriter::Result changed = change(text, *line);
        if (!changed)
            return unexpected(PlanJobError(changed.error()));
        return std::move(changed).value();
    };
    const Expected<NoteTransaction::Written, NoteTransaction::Failure<PlanJobError>> done = NoteTransaction::edit(edit);
    if (!done)
        return unexpected(flattened(done.error()));
    // One note was written, so there is one snapshot; a missing heading or a notice can only come
    // from a forward.
    return PlanJobResult { { EditSnapshot { task.sourceFile, done->before, done->after } }, {}, {} };
}

Expected<PlanJobResult, PlanJobError> runForward(const PlanForward& forward, const TaskItem& task, const QDate& today,
    NotePathCache& notePaths, const QUrl& vaultFolder)
{
    const QUrl& url = task.sourceFile;
    int line = -1; // the task's line in the text the current attempt works on
    std::optional<QString> missingHeading;

    NoteTransaction::Move<PlanJobError> move;
    move.source = url;
    move.target = forward.target;
    move.vaultFolder = vaultFolder;
    // Stores the line that the transform and the landing test use, so it has to succeed before
    // either of them runs. A task that is gone ends the forward with PlanTaskMissing.
    move.check = [&](const QString& text) -> Expected<void, PlanJobError> {
        const Expected<int, PlanTaskMissing> found = PlanToday::locateTask(task, text);
        if (!found)
            return unexpected(PlanJobError(PlanTaskMissing {}));
        line = *found;
        return {};
    };
    move.transform
        = [&](const QString& text, const QString& daily) -> Expected<NoteTransaction::MovedTexts, PlanJobError> {
        // Without linkBack the link stays empty and the vault's paths are not asked for, which
        // spares a listing.
        std::optional<QString> link;
        if (forward.linkBack)
            link = PlanToday::linkName(forward.sourceNotePath, notePaths.cachedNotePaths(forward.vaultRoot));
        const Expected<PlanToday::ForwardResult, TaskWriter::WriteError> texts = PlanToday::forwardText(
            text, line, daily, forward.day, link, forward.sourceNotePath, forward.insertion, today);
        if (!texts)
            return unexpected(PlanJobError(texts.error()));
        // Assigned on each run, also with nullopt, so a restart does not keep the heading result
        // of an earlier attempt.
        missingHeading
            = texts->headingMissing && forward.insertion ? std::optional(forward.insertion->heading) : std::nullopt;
        return NoteTransaction::MovedTexts { texts->source, texts->daily };
    };
    // The daily note first, the task's note second; after a conflict the copy is taken back and the forward done
    // once more from new reads of both notes.
    move.sourceRetries = 0;
    move.restarts = 1;
    // The task's note reported a failure. What it holds now decides: a marked line means the write landed after
    // all, so the copy stays; otherwise the copy is taken back.
    move.landing = [&](const Expected<SafeFileWriter::Snapshot, SafeFileWriter::Error>& now,
                       const NoteTransaction::MovedTexts& written) {
        // With no readable text, neither outcome can be shown, so neither is claimed.
        if (!now)
            return NoteTransaction::Landing::Unknown;
        if (!holdsTaskWithStatus(now->content, task, line, TaskStatus::forwarded()))
            return NoteTransaction::Landing::NotLanded;
        // The mark is there in both cases. Equal text means the note holds just what this job
        // wrote; different text means another edit is in it too, which putting back the old text
        // would lose.
        return now->content == written.source ? NoteTransaction::Landing::Landed
                                              : NoteTransaction::Landing::LandedAmongOtherChanges;
    };

    const Expected<NoteTransaction::Moved, NoteTransaction::MoveError<PlanJobError>> moved
        = NoteTransaction::move(move);
    const QString note = fileNameOf(url);
    if (moved) {
        // Still a success, because the task was forwarded. Empty snapshots tell the caller to push
        // no undo step.
        if (!moved->undoable) {
            return PlanJobResult {
                {}, missingHeading,
                QStringLiteral("Forwarded, but %1 also changed in another app, so this step can't be undone.").arg(note)
            };
        }
        return PlanJobResult { { EditSnapshot { url, moved->source.before, moved->source.after },
                                   EditSnapshot { forward.target, moved->target.before, moved->target.after } },
            missingHeading, {} };
    }
    const NoteTransaction::MoveError<PlanJobError>& failure = moved.error();
    // No copy is left in the daily note, so the cause alone describes the failure.
    if (!failure.copyStayed)
        return unexpected(flattened(failure.cause));
    // A failed take-back is only logged here; the error returned below is PlanForwardStranded
    // either way.
    if (failure.takeBack) {
        if (failure.takeBack->result == NoteTransaction::PutBack::ReadFailed)
            qCWarning(lcPlanToday).noquote()
                << "Plan today couldn't re-read the daily note:" << log::priv(failure.takeBack->description);
        else if (failure.takeBack->result == NoteTransaction::PutBack::WriteFailed)
            qCWarning(lcPlanToday).noquote()
                << "Plan today couldn't restore the daily note:" << log::priv(failure.takeBack->description);
    }
    // True only if a take-back was tried, the task's note was read again and its line still has
    // the old status. Any gap in that knowledge gives false, so the user is asked to check the
    // note.
    const bool originalUnchanged
        = failure.takeBack && failure.sourceNow && holdsTaskWithStatus(*failure.sourceNow, task, line, task.status);
    return unexpected(PlanJobError(PlanForwardStranded { fileNameOf(forward.target), note, originalUnchanged }));
}

} // namespace

Expected<PlanJobResult, PlanJobError> runPlanJob(
    const PlanJob& job, const TaskItem& task, const QDate& today, NotePathCache& notePaths, const QUrl& vaultFolder)
{
    if (const PlanInPlace* change = std::get_if<PlanInPlace>(&job))
        return runInPlace(*change, task, vaultFolder);
    // PlanForward is the one alternative left. A third kind of job would need its own branch, or
    // std::get would throw.
    return runForward(std::get<PlanForward>(job), task, today, notePaths, vaultFolder);
}

// Write and file errors keep their type; a missing task or a stranded copy has no counterpart
// there and is passed on as a sentence.
EditError planEditError(const PlanJobError& error)
{
    if (const auto* write = std::get_if<TaskWriter::WriteError>(&error))
        return *write;
    if (const auto* file = std::get_if<SafeFileWriter::Error>(&error))
        return *file;
    return OtherEditError { describePlanJobError(error) };
}

QString describePlanJobError(const PlanJobError& error)
{
    if (std::holds_alternative<PlanTaskMissing>(error))
        return QStringLiteral("the task's line is no longer in its note");
    if (const auto* stranded = std::get_if<PlanForwardStranded>(&error))
        return QStringLiteral("the copy stayed in %1").arg(stranded->dailyNote);
    if (const auto* write = std::get_if<TaskWriter::WriteError>(&error))
        return write->message();
    // Relies on the three checks above having ruled out the other alternatives; a new error type
    // needs a check before this line.
    return std::get<SafeFileWriter::Error>(error).description();
}

} // namespace zembra
