#include "planning/PlanJob.h"

#include "engine/NoteLines.h"
#include "platform/Clock.h"
#include "platform/Log.h"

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
    m_takenAt = m_clock.now();
    ++m_listings;
}

QStringList NotePathCache::cachedNotePaths(const QUrl& root)
{
    const QDateTime now = m_clock.now();
    const bool fresh = m_takenAt.isValid() && m_takenAt.secsTo(now) < kMaxAgeSeconds && m_takenAt <= now;
    if (m_root != root || !fresh)
        warmNotePaths(root);
    return m_paths;
}

Expected<void, PlanForwardStranded> restoreDailyNote(
    const QUrl& url, const QString& written, const QString& before, const QUrl& vaultFolder)
{
    const PlanForwardStranded stranded { fileNameOf(url), {}, false };
    const Expected<SafeFileWriter::Snapshot, SafeFileWriter::Error> current = SafeFileWriter::read(url);
    if (!current) {
        qCWarning(lcPlanToday).noquote() << "Plan today couldn't re-read the daily note:"
                                         << log::priv(current.error().description());
        return unexpected(stranded);
    }
    // Someone changed the daily note since the copy went in: it is left as it is.
    if (current->content != written)
        return unexpected(stranded);
    const Expected<void, SafeFileWriter::Error> restored = SafeFileWriter::write(before, url, *current, vaultFolder);
    if (!restored) {
        qCWarning(lcPlanToday).noquote() << "Plan today couldn't restore the daily note:"
                                         << log::priv(restored.error().description());
        return unexpected(stranded);
    }
    return {};
}

Expected<PlanJobResult, PlanJobError> runPlanJob(
    const PlanJob& job, const TaskItem& task, const QDate& today, NotePathCache& notePaths, const QUrl& vaultFolder)
{
    const QUrl& url = task.sourceFile;
    Expected<SafeFileWriter::Snapshot, SafeFileWriter::Error> read = SafeFileWriter::read(url);
    if (!read)
        return unexpected(PlanJobError(read.error()));
    SafeFileWriter::Snapshot basis = *read;

    for (int retries = 1;; --retries) {
        const Expected<int, PlanTaskMissing> line = PlanToday::locateTask(task, basis.content);
        if (!line)
            return unexpected(PlanJobError(PlanTaskMissing {}));

        std::optional<SafeFileWriter::Error> failure;
        if (const PlanInPlace* change = std::get_if<PlanInPlace>(&job)) {
            const TaskWriter::Result changed = (*change)(basis.content, *line);
            if (!changed)
                return unexpected(PlanJobError(changed.error()));
            const Expected<void, SafeFileWriter::Error> written
                = SafeFileWriter::write(*changed, url, basis, vaultFolder);
            if (written)
                return PlanJobResult { { AppState::EditSnapshot { url, basis.content, *changed } }, {}, {} };
            failure = written.error();
        } else {
            const PlanForward& forward = std::get<PlanForward>(job);
            const Expected<SafeFileWriter::Snapshot, SafeFileWriter::Error> dailyRead
                = SafeFileWriter::read(forward.target);
            if (!dailyRead)
                return unexpected(PlanJobError(dailyRead.error()));
            std::optional<QString> link;
            if (forward.linkBack)
                link = PlanToday::linkName(forward.sourceNotePath, notePaths.cachedNotePaths(forward.vaultRoot));
            const Expected<PlanToday::ForwardResult, TaskWriter::WriteError> texts
                = PlanToday::forwardText(basis.content, *line, dailyRead->content, forward.day, link,
                    forward.sourceNotePath, forward.insertion, today);
            if (!texts)
                return unexpected(PlanJobError(texts.error()));

            const std::optional<QString> missingHeading
                = texts->headingMissing && forward.insertion ? std::optional(forward.insertion->heading) : std::nullopt;
            const QList<AppState::EditSnapshot> snapshots { { url, basis.content, texts->source },
                { forward.target, dailyRead->content, texts->daily } };

            // The daily note first: a failure there has changed nothing.
            const Expected<void, SafeFileWriter::Error> dailyWritten
                = SafeFileWriter::write(texts->daily, forward.target, *dailyRead, vaultFolder);
            if (!dailyWritten) {
                failure = dailyWritten.error();
            } else {
                const Expected<void, SafeFileWriter::Error> sourceWritten
                    = SafeFileWriter::write(texts->source, url, basis, vaultFolder);
                if (sourceWritten)
                    return PlanJobResult { snapshots, missingHeading, {} };

                // The task's note reported a failure. What it holds now decides: a marked line means the write
                // landed after all, so the copy stays; otherwise the copy is taken back.
                PlanForwardStranded stranded { QFileInfo(forward.target.path()).fileName(),
                    QFileInfo(url.path()).fileName(), false };
                const Expected<SafeFileWriter::Snapshot, SafeFileWriter::Error> after = SafeFileWriter::read(url);
                if (!after)
                    return unexpected(PlanJobError(stranded));
                if (holdsTaskWithStatus(after->content, task, *line, TaskStatus::forwarded())) {
                    if (after->content == texts->source)
                        return PlanJobResult { snapshots, missingHeading, {} };
                    return PlanJobResult { {}, missingHeading,
                        QStringLiteral("Forwarded, but %1 also changed in another app, so this step can't be undone.")
                            .arg(stranded.note) };
                }
                stranded.originalUnchanged = holdsTaskWithStatus(after->content, task, *line, task.status);
                if (const Expected<void, PlanForwardStranded> restored
                    = restoreDailyNote(forward.target, texts->daily, dailyRead->content, vaultFolder);
                    !restored)
                    return unexpected(PlanJobError(stranded));
                failure = sourceWritten.error();
            }
        }

        // Another program saved a note since it was read: everything is read again and done once more.
        if (!failure->isConflict() || retries <= 0)
            return unexpected(PlanJobError(*failure));
        read = SafeFileWriter::read(url);
        if (!read)
            return unexpected(PlanJobError(read.error()));
        basis = *read;
    }
}

AppState::EditError planEditError(const PlanJobError& error)
{
    if (const auto* write = std::get_if<TaskWriter::WriteError>(&error))
        return *write;
    if (const auto* file = std::get_if<SafeFileWriter::Error>(&error))
        return *file;
    return AppState::OtherEditError { describePlanJobError(error) };
}

QString describePlanJobError(const PlanJobError& error)
{
    if (std::holds_alternative<PlanTaskMissing>(error))
        return QStringLiteral("the task's line is no longer in its note");
    if (const auto* stranded = std::get_if<PlanForwardStranded>(&error))
        return QStringLiteral("the copy stayed in %1").arg(stranded->dailyNote);
    if (const auto* write = std::get_if<TaskWriter::WriteError>(&error))
        return write->message();
    return std::get<SafeFileWriter::Error>(error).description();
}

} // namespace zembra
