// The note edit pipeline and the task edit operations: every change to a note the views ask for is read,
// transformed, written under the read's check, parsed and recorded for undo here.

#include "state/NoteEditor.h"

#include "engine/TaskParser.h"
#include "index/VaultIndexer.h"
#include "platform/Clock.h"
#include "platform/Concurrency.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "state/ListReader.h"
#include "state/NoteTransaction.h"
#include "state/ObservedField.h"
#include "telemetry/UsageEvents.h"

#include <QFileInfo>

namespace zembra {

// What an edit came to, handed from the file-writes queue to the main thread.
struct NoteEditor::EditOutcome {
    QUrl url;
    std::optional<EditError> error;
    // Set when the edit succeeded but left the text as it was; no undo step or index update
    // follows then.
    bool unchanged = false;
    QString before; // the text the transform was applied to
    QString after; // the text written
    QUrl vaultFolder; // the vault the note was edited in
    // The tasks of `after` and its check for the index; invalid when no parser settings were captured.
    WrittenNote written;
};

namespace {

QString fileNameOf(const QUrl& url)
{
    return QFileInfo(url.path()).fileName();
}

// The technical text for the log; the user's sentence comes from editFailureMessage. The last
// std::get counts on the variant holding no further kind of error, and would throw on one.
QString describe(const NoteEditor::EditError& error)
{
    if (const auto* write = std::get_if<TaskWriter::WriteError>(&error))
        return write->message();
    if (const auto* file = std::get_if<SafeFileWriter::Error>(&error))
        return file->description();
    return std::get<NoteEditor::OtherEditError>(error).description;
}

} // namespace

NoteEditor::NoteEditor(Dependencies dependencies, Sources sources, Options options, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_sources(sources)
    , m_options(std::move(options))
    , m_donations(std::make_unique<SerialQueue>(QStringLiteral("com.quarnel.zembra.donations")))
    , m_fileWritesQueue(std::make_unique<SerialQueue>(QStringLiteral("com.quarnel.zembra.file-writes")))
{
    // A timer handed in stays its owner's; otherwise the editor makes its own. The rest of the
    // class uses only m_errorClearTimer and need not know which it is.
    if (m_options.errorClearTimer) {
        m_errorClearTimer = m_options.errorClearTimer;
    } else {
        m_ownErrorClearTimer = std::make_unique<QtOneShotTimer>();
        m_errorClearTimer = m_ownErrorClearTimer.get();
    }
    // The empty deleter makes a shared pointer that does not own the donor handed in, so donation
    // jobs can hold either kind of donor in the same way.
    if (m_options.intentDonor)
        m_intentDonor = std::shared_ptr<IntentDonor>(m_options.intentDonor, [](IntentDonor*) {});
    else
        m_intentDonor = std::make_shared<LoggingIntentDonor>();
}

NoteEditor::~NoteEditor()
{
    m_fileWritesQueue->waitUntilIdle();
    m_donations->waitUntilIdle();
    // A timer handed in outlives the editor, and its pending call holds this, so it must be
    // stopped here.
    m_errorClearTimer->stop();
}

// ---- Error banner

void NoteEditor::setLastError(std::optional<QString> error)
{
    assignObserved(*this, m_lastError, std::move(error), &NoteEditor::lastErrorChanged, sameOptionalText);
}

void NoteEditor::showError(const QString& message)
{
    setLastError(message);
    // The timer is the editor's (or outlives it): the call never runs after the editor is gone.
    m_errorClearTimer->start(m_options.errorDisplayTime, [this] { setLastError(std::nullopt); });
}

void NoteEditor::dismissError()
{
    m_errorClearTimer->stop();
    setLastError(std::nullopt);
}

// ---- Note edits

QUrl NoteEditor::vaultFolder() const
{
    return m_sources.vault ? m_sources.vault->path : QUrl();
}

// Runs in three steps: the main thread captures what the job needs, the file-writes queue does the
// edit on those copies, and the outcome comes back to the main thread. There a failure goes to the
// banner and a changed note goes to finishFileEdit.
void NoteEditor::performFileEdit(const QUrl& url, Transform transform, EditDone done)
{
    std::optional<ParserSettings> settings;
    // Without an indexer the settings stay empty: the note is still written, but its tasks are not
    // parsed on the queue.
    if (const std::unique_ptr<VaultIndexer>& indexer = m_sources.indexer)
        settings = indexer->parserSettings();
    // Taken now rather than in the job, since another vault may be shown by the time the edit's
    // turn comes.
    const QUrl folder = vaultFolder();
    runInBackground(
        *m_fileWritesQueue, this,
        [url, transform = std::move(transform), settings, folder] {
            return runFileEdit(url, transform, settings, folder);
        },
        [this, done = std::move(done)](const EditOutcome& outcome) {
            std::optional<QString> failure;
            if (outcome.error) {
                failure = editFailureMessage(*outcome.error, outcome.url);
                showError(*failure);
            } else if (!outcome.unchanged) {
                finishFileEdit(outcome);
            }
            // Called last, so the undo step is already recorded and the indexer informed when the
            // caller hears of the result.
            if (done)
                done(failure);
        });
}

// Static, so the queue's thread cannot reach the editor's fields. NoteTransaction does the reading
// and writing; this function supplies the transform and the parsing step, and turns the result
// into an outcome for the main thread.
NoteEditor::EditOutcome NoteEditor::runFileEdit(
    const QUrl& url, const Transform& transform, const std::optional<ParserSettings>& settings, const QUrl& vaultFolder)
{
    EditOutcome outcome;
    outcome.url = url;
    outcome.vaultFolder = vaultFolder;
    // Two writes at most: after a conflict the edit is made once more on the other program's save, and that
    // write is checked against the same save.
    NoteTransaction::Edit<EditError> edit;
    edit.url = url;
    edit.vaultFolder = vaultFolder;
    edit.attempts = 2;
    // Wraps the transform to widen its TaskWriter error into EditError. It refers to the caller's
    // transform, which is enough because the edit is carried out before this function returns.
    edit.transform = [&transform](const QString& text) -> Expected<QString, EditError> {
        TaskWriter::Result result = transform(text);
        if (!result)
            return unexpected(EditError(result.error()));
        return std::move(result).value();
    };
    if (settings) {
        // Parses the written text here on the queue, so the main thread only has to hand the tasks
        // over. The captures are references to locals and parameters of this call, so the callback
        // must not be kept beyond it.
        edit.afterWrite = [&](const QString& written) {
            outcome.written = WrittenNote(written, TaskParser::parseBlock(written, url, *settings), *settings);
        };
    }
    const Expected<NoteTransaction::Written, NoteTransaction::Failure<EditError>> done = NoteTransaction::edit(edit);
    if (!done) {
        // Whichever kind of failure the transaction reports is wrapped as an EditError; a new kind
        // there must be convertible to it.
        const EditError error = std::visit([](const auto& failure) { return EditError(failure); }, done.error());
        qCWarning(lcAppStateEditing).noquote() << "Edit failed for" << url.toLocalFile() << ":" << describe(error);
        outcome.error = error;
        return outcome;
    }
    outcome.unchanged = !done->changed;
    outcome.before = done->before;
    outcome.after = done->after;
    return outcome;
}

void NoteEditor::finishFileEdit(const EditOutcome& outcome)
{
    // The step carries the vault folder captured at the request, so an edit that finishes after a
    // switch is still recorded for its own vault.
    pushUndoStep({ EditSnapshot { outcome.url, outcome.before, outcome.after } }, outcome.vaultFolder);
    if (outcome.written.isValid())
        applyWrittenNote(outcome.written, outcome.url);
    else
        reparseFile(outcome.url);
}

void NoteEditor::reparseFile(const QUrl& url)
{
    // The indexer serves the shown vault only, so a note outside it is passed over. The test is
    // made when the edit has finished, since the vault may have changed while it was queued.
    if (!m_sources.vault || !m_sources.vault->contains(url) || !m_sources.indexer)
        return;
    // The list reader hears of the write before the indexer gets its work, here and in the two
    // methods below; keep this order, so it knows the origin before new tasks can arrive.
    m_deps.listReader.noteWrittenHere(url);
    m_sources.indexer->reparse({ url });
}

void NoteEditor::applyParsedTasks(TaskBlockPtr block, const QUrl& url)
{
    if (!m_sources.vault || !m_sources.vault->contains(url) || !m_sources.indexer)
        return;
    m_deps.listReader.noteWrittenHere(url);
    m_sources.indexer->setBlock(std::move(block), url);
}

void NoteEditor::applyWrittenNote(const WrittenNote& written, const QUrl& url)
{
    if (!m_sources.vault || !m_sources.vault->contains(url) || !m_sources.indexer)
        return;
    m_deps.listReader.noteWrittenHere(url);
    m_sources.indexer->setWrittenNote(written, url);
}

QString NoteEditor::editFailureMessage(const EditError& error, const QUrl& url)
{
    const QString name = fileNameOf(url);
    if (const auto* file = std::get_if<SafeFileWriter::Error>(&error)) {
        // For an edit from performFileEdit, a conflict gets this far only when the second attempt
        // failed as well.
        if (file->isConflict())
            return QStringLiteral("Couldn't save changes to %1. Try again.").arg(name);
        // The two-argument arg fills both places in one pass, so a file name containing "%2" stays
        // intact; chained calls would put the description into it.
        return QStringLiteral("Couldn't save %1: %2").arg(name, file->io().description);
    }
    if (const auto* write = std::get_if<TaskWriter::WriteError>(&error)) {
        switch (write->kind) {
        case TaskWriter::WriteError::LineNotFound:
            return QStringLiteral("Couldn't find that task in %1 anymore.").arg(name);
        case TaskWriter::WriteError::NotATaskLine:
            return QStringLiteral("That line in %1 is no longer a task.").arg(name);
        case TaskWriter::WriteError::HeadingNotFound:
            return QStringLiteral("Couldn't find the %1 section in %2.").arg(write->heading, name);
        }
    }
    // Reached by the remaining errors, whose description runFileEdit puts in the log but which the
    // banner does not show.
    return QStringLiteral("Edit failed in %1.").arg(name);
}

// ---- Task edit operations

TaskWriter::Result NoteEditor::toggledContent(
    const QString& text, const TaskWriter::TaskAnchor& task, const QDate& today)
{
    return TaskWriter::toggleCompletion(text, task, today);
}

void NoteEditor::toggleCompletion(const TaskItem& task)
{
    // Earlier edits in the queue may change the note before this one runs, so the job carries an
    // anchor made from the task instead of the task itself.
    const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    // The day of the request: an edit queued just before midnight and run after it still uses the
    // day the user acted on.
    const QDate today = m_deps.clock.today();
    performFileEdit(
        task.sourceFile, [anchor, today](const QString& text) { return toggledContent(text, anchor, today); });
    // The task is still as it was before the toggle, so a closed one is being reopened and counts
    // as no completion.
    if (task.status.isClosed())
        return;
    // Sent once the edit is queued, whether or not it is then written.
    donateIntent(IntentDonor::Intent::CompleteTask, QStringLiteral("completion"));
    track(UsageEvent::taskCompleted, { { QStringLiteral("recurring"), task.recurrence.has_value() } });
}

void NoteEditor::setStatus(const TaskItem& task, const TaskStatus& status)
{
    const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    const QDate today = m_deps.clock.today();
    performFileEdit(task.sourceFile,
        [anchor, status, today](const QString& text) { return TaskWriter::setStatus(text, anchor, status, today); });
    // Tests the status asked for, whereas toggleCompletion tests the one the task had.
    if (status.isClosed())
        donateIntent(IntentDonor::Intent::CompleteTask, QStringLiteral("completion"));
}

void NoteEditor::setDue(const TaskItem& task, std::optional<QDate> date)
{
    const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    // The setter is built here and copied into the job; the scheduled and start dates below go the
    // same way and differ only in the setter.
    performFileEdit(task.sourceFile, [anchor, setter = TaskLine::setDue(date)](const QString& text) {
        return TaskWriter::setDate(text, anchor, setter);
    });
}

void NoteEditor::setScheduled(const TaskItem& task, std::optional<QDate> date)
{
    const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    performFileEdit(task.sourceFile, [anchor, setter = TaskLine::setScheduled(date)](const QString& text) {
        return TaskWriter::setDate(text, anchor, setter);
    });
}

void NoteEditor::setStart(const TaskItem& task, std::optional<QDate> date)
{
    const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    performFileEdit(task.sourceFile, [anchor, setter = TaskLine::setStart(date)](const QString& text) {
        return TaskWriter::setDate(text, anchor, setter);
    });
}

void NoteEditor::setPriority(const TaskItem& task, std::optional<Priority> priority)
{
    const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    performFileEdit(task.sourceFile,
        [anchor, priority](const QString& text) { return TaskWriter::setPriority(text, anchor, priority); });
}

void NoteEditor::setText(const TaskItem& task, const QString& newText)
{
    const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    // The text is captured by copy, as the caller's string may be gone when the job runs; setNotes
    // does the same with its list.
    performFileEdit(
        task.sourceFile, [anchor, newText](const QString& text) { return TaskWriter::setText(text, anchor, newText); });
}

void NoteEditor::setNotes(const TaskItem& task, const QStringList& notes)
{
    const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    performFileEdit(
        task.sourceFile, [anchor, notes](const QString& text) { return TaskWriter::setNotes(text, anchor, notes); });
}

void NoteEditor::donateIntent(IntentDonor::Intent intent, const QString& label)
{
    // The job holds the donor and copies of its arguments, not the editor. A failure is only
    // logged and never reaches the banner, since the edit does not depend on it.
    m_donations->async([donor = m_intentDonor, intent, label] {
        if (const std::optional<QString> failure = donor->donate(intent, label))
            IntentDonor::logFailure(label, *failure);
    });
}

void NoteEditor::track(const QString& name, const QVariantMap& properties)
{
    // Without a trackEvent function the event is dropped. The function runs directly on the
    // calling thread.
    if (m_options.trackEvent)
        m_options.trackEvent(name, properties);
}

int NoteEditor::fileEditConflictCount()
{
    // The count is kept by NoteTransaction for the whole process, so it is not limited to one
    // editor.
    return NoteTransaction::conflictCount();
}

void NoteEditor::waitForFileWrites()
{
    m_fileWritesQueue->waitUntilIdle();
}

// The category of donations ("zembra.Intents.Shortcuts").
Q_LOGGING_CATEGORY(lcIntentsShortcuts, "zembra.Intents.Shortcuts")

void IntentDonor::logFailure(const QString& label, const QString& description)
{
    qCDebug(lcIntentsShortcuts).noquote() << QStringLiteral("Intent donation (%1) failed: ").arg(label) + description;
}

std::optional<QString> LoggingIntentDonor::donate(Intent intent, const QString& label)
{
    qCDebug(lcIntents).noquote() << "Intent donation (" << label
                                 << ") not sent: nothing on this desktop takes donations of"
                                 << (intent == Intent::CompleteTask ? "completions" : "captures");
    // No failure is reported, so donateIntent logs nothing more.
    return std::nullopt;
}

} // namespace zembra
