// Quick add (new task lines in the note a list takes them in) and task moves (dropped task payloads).

#include "state/NoteEditor.h"

#include "engine/DatePhrases.h"
#include "engine/FilterTag.h"
#include "engine/TaskParser.h"
#include "index/DailyNoteResolver.h"
#include "index/VaultIndexer.h"
#include "platform/Clock.h"
#include "platform/Concurrency.h"
#include "platform/FileSave.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/VaultPath.h"
#include "state/ListReader.h"
#include "state/NoteTransaction.h"
#include "telemetry/UsageEvents.h"

#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <algorithm>
#include <cerrno>

namespace zembra {

namespace {

// Serves only the sentences shown to the user; the checks in this code work on whole or resolved
// paths.
QString fileNameOf(const QUrl& url)
{
    return QFileInfo(url.path()).fileName();
}

// The text holds the waiting tag as a whole tag (or one of its "tag/name" forms), by the parser's tag rule.
bool holdsTag(const QString& text, const QString& tag)
{
    // The wanted tag is lowered once, ahead of the loop, while each tag found is handed over both
    // as written and in lower case.
    const QString wanted = tag.toLower();
    const QStringList tags = MetadataExtractor::tags(text);
    return std::any_of(tags.begin(), tags.end(),
        [&](const QString& t) { return WaitingRule::matchTag(t, t.toLower(), wanted).matched; });
}

bool isMarkdownNote(const QUrl& url)
{
    // The suffix is what follows the last dot, so "Plan.MD" counts as a note and "Plan.md.bak"
    // does not.
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().compare(u"md", Qt::CaseInsensitive) == 0;
}

// Why a note may not take part in a move, or none: a file URL of a .md note inside the vault.
std::optional<QString> refusedNoteReason(const QUrl& url, const Vault& vault)
{
    // The tests run from cheap to costly. The extension is read from the URL as given, and only
    // the containment test further down follows links.
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.isLocalFile())
        return QStringLiteral("not a file URL");
    if (!isMarkdownNote(url))
        return QStringLiteral("not a Markdown note");
    // With its links resolved, so a link inside the vault to a file elsewhere is outside.
    if (!VaultPath::fromUrl(vault.path).contains(VaultPath::resolvedPath(url.toLocalFile())))
        return QStringLiteral("outside the vault");
    return std::nullopt;
}

} // namespace

// ---- Quick add

bool NoteEditor::quickAdd(const QStringList& texts, const TaskList& list)
{
    // True means the edit was handed to performFileEdit, not that the note has been written. False
    // means the list takes no new tasks or no note could be found for them, and then nothing is
    // changed in a note.
    std::optional<QUrl> target;
    QStringList changed = texts;
    switch (list.kind()) {
    case TaskList::File:
        target = list.fileURL();
        break;
    // The texts stay as typed here; the daily note they go into is created when it is not there
    // yet.
    case TaskList::Today:
        target = quickAddDailyNoteURL();
        break;
    case TaskList::Inbox:
        target = inboxNoteURL();
        break;
    case TaskList::Upcoming: {
        target = inboxNoteURL();
        // Tomorrow is today's calendar day plus one.
        const QDate today = m_deps.clock.today();
        // The day is read once before the loop, so a batch added around midnight gets the same
        // date on each line.
        for (QString& text : changed)
            text = appendDefaultDueDate(text, 1, today);
        break;
    }
    case TaskList::Waiting: {
        const std::optional<QString> tag = m_sources.waiting.effectiveTag();
        // Tested before inboxNoteURL, which may create Inbox.md: a refused add must not leave a
        // new file behind.
        if (!tag)
            return false;
        target = inboxNoteURL();
        for (QString& text : changed) {
            // With the tag "waiting", "Call the bank" becomes "Call the bank #waiting", while a
            // text that already holds the tag is left alone and does not get it twice.
            if (!holdsTag(text, *tag))
                text += QStringLiteral(" #") + *tag;
        }
        break;
    }
    case TaskList::Completed:
    case TaskList::Custom:
        return false;
    }
    // Covers both a missing URL, as when no vault is active, and a URL that is present but blank.
    if (!target || target->isEmpty())
        return false;
    addTasks(changed, *target);
    return true;
}

bool NoteEditor::quickAddFromPopover(const QString& text)
{
    return quickAddFromPopover(text, {});
}

// When this gives false, `done` is dropped without being called, so the caller has to finish its
// own work in that case.
bool NoteEditor::quickAddFromPopover(const QString& text, EditDone done)
{
    std::optional<QUrl> target;
    // An Obsidian vault takes the task in its daily note, any other vault in Inbox.md.
    if (!m_sources.vault)
        target = quickAddDailyNoteURL(); // logs, gives nothing
    else if (m_sources.vault->isObsidian)
        target = quickAddDailyNoteURL();
    else
        target = inboxNoteURL();
    if (!target)
        return false;
    addTasks({ text }, *target, std::move(done));
    return true;
}

std::optional<QUrl> NoteEditor::quickAddDailyNoteURL()
{
    if (!m_sources.vault) {
        qCCritical(lcAppStateEditing) << "quickAdd called with no active vault";
        return std::nullopt;
    }
    const Vault vault = *m_sources.vault;
    // The source the list reader knows goes first, and the preferences are used only when it has
    // none.
    if (const std::optional<DailyNoteResolver::Source> source = m_deps.listReader.dailyNoteSource())
        return DailyNoteResolver::ensureNote(vault, *source, m_deps.clock.now());
    return DailyNoteResolver::ensureNote(vault, m_deps.preferences, m_deps.clock.now());
}

std::optional<QUrl> NoteEditor::inboxNoteURL()
{
    if (!m_sources.vault)
        return std::nullopt;
    const QString path = m_sources.vault->path.toLocalFile() + QStringLiteral("/Inbox.md");
    const QFileInfo info(path);
    // QFileInfo::exists follows links, so a link whose target is gone reads as missing. The
    // isSymLink test keeps such a link from being taken for a free name.
    if (!info.exists() && !info.isSymLink()) {
        // Never over a note that appeared meanwhile: that one is used as it is.
        const Expected<void, FileSave::Error> created = FileSave::createExclusively(path, QByteArray());
        // EEXIST only says that the note appeared between the test and the creation, which is
        // fine. After another error the URL is still returned, so a URL from here does not promise
        // that the file exists.
        if (!created && created.error().code != EEXIST)
            qCWarning(lcAppStateEditing).noquote() << "Could not create Inbox.md:" << created.error().description;
    }
    return QUrl::fromLocalFile(path);
}

void NoteEditor::addTasks(const QStringList& texts, const QUrl& url, EditDone done)
{
    // An empty batch counts as done without an error: the callback still runs, so a caller waiting
    // for it is not left hanging, and no event is recorded.
    if (texts.isEmpty()) {
        if (done)
            done(std::nullopt);
        return;
    }
    // Stays empty without a vault; insertedContent then puts the tasks at the end of the note.
    std::optional<TaskInsertionSettings> settings;
    if (m_sources.vault)
        settings = TaskInsertionSettings::load(m_sources.vault->id, m_deps.preferences);
    QStringList ordered = texts;
    // With a filter tag set, a task without it would be hidden the moment it is written.
    if (const std::unique_ptr<VaultIndexer>& indexer = m_sources.indexer) {
        const ParserSettings parser = indexer->parserSettings();
        for (QString& text : ordered)
            text = withFilterTag(text, parser);
    }
    // Given A, B, C, the list becomes C, B, A, and the top of the note reads C, then B C, then A B
    // C.
    if (settings && settings->position == TaskWriter::InsertPosition::Top)
        std::reverse(ordered.begin(), ordered.end()); // each goes to the top in turn: they end in given order

    // The change to the text may run off the main thread, so it captures copies and this guarded
    // pointer instead of `this`. insertedContent must therefore stay free of editor state.
    QPointer<NoteEditor> self(this);
    performFileEdit(
        url,
        [ordered, settings, url, self](const QString& text) -> TaskWriter::Result {
            bool headingMissing = false;
            const QString inserted = insertedContent(text, ordered, settings, &headingMissing);
            // Set only when settings were given, which is why `settings` can be read below without
            // another test.
            if (headingMissing) {
                const QString message = QStringLiteral("No “%1” heading in %2, so the task went at the end.")
                                            .arg(settings->heading, fileNameOf(url));
                // The pointer is tested inside the hop and not before it, because the editor can
                // go away between the posting and the run.
                runOnMain([self, message] {
                    if (self)
                        self->showError(message);
                });
            }
            return inserted;
        },
        std::move(done));
    donateIntent(IntentDonor::Intent::CreateTask, QStringLiteral("capture"));
    track(UsageEvent::taskCreated, { { QStringLiteral("count"), int(texts.size()) } });
}

QString NoteEditor::insertedContent(const QString& text, const QStringList& texts,
    const std::optional<TaskInsertionSettings>& settings, bool* headingMissing)
{
    // Each task goes into the text the one before it left, so the heading is looked up anew for
    // each task and the order of `texts` decides the order in the note.
    QString current = text;
    bool missing = false;
    for (const QString& handed : texts) {
        const QString task = incomingLineText(handed);
        if (settings) {
            // No result here means the heading was not found. The task then falls through to the
            // append below instead of being lost, and one such task is enough to set the flag for
            // the whole batch.
            if (std::optional<TaskWriter::Inserted> inserted = TaskWriter::insertTask(
                    current, task, settings->heading, settings->position == TaskWriter::InsertPosition::Top)) {
                current = std::move(inserted->text);
                continue;
            }
            missing = true;
        }
        current = TaskWriter::appendTask(current, task).text;
    }
    // Written on each call that passes a pointer, also with false, so the caller need not reset
    // its flag.
    if (headingMissing)
        *headingMissing = missing;
    return current;
}

// ---- Moves

std::optional<QString> NoteEditor::refusedDropReason(const TaskDragPayload& payload, const Vault& vault)
{
    // Only the lower bound can be judged here, as the note has not been read. An index past the
    // end is refused later, when the edit looks for a task at that line.
    if (payload.lineIndex < 0)
        return QStringLiteral("no such line");
    return refusedNoteReason(payload.fileURL(), vault);
}

// A drop within one note becomes a single edit that moves the block to the row's place. A drop
// from another note goes to moveDroppedTask, which uses only the row's note and not its position.
void NoteEditor::dropTaskOnRow(const TaskDragPayload& payload, const TaskItem& rowTask)
{
    if (!m_sources.vault)
        return;
    if (const std::optional<QString> refused = refusedDropReason(payload, *m_sources.vault)) {
        qCWarning(lcAppStateEditing).noquote() << "Drop refused:" << *refused;
        return;
    }
    const QUrl source = payload.fileURL();
    // Equal URLs settle it without touching the disk. The resolved paths catch one file reached by
    // two paths, say through a link; taken for two notes, it would be written as both source and
    // target.
    const bool sameNote = source == rowTask.sourceFile
        || VaultPath::resolvedPath(source.toLocalFile()) == VaultPath::resolvedPath(rowTask.sourceFile.toLocalFile());
    if (!sameNote) {
        moveDroppedTask(payload, rowTask.sourceFile);
        return;
    }
    if (payload.lineIndex == rowTask.lineIndex)
        return;
    // The dragged line must still read as the task that was dragged: its body from the payload, else from the
    // tasks as the app last read them. A line no task was read from is not moved.
    std::optional<QString> draggedBody = payload.lineBody;
    if (!draggedBody) {
        // The table is asked with the row's URL and not the payload's, since the two may spell the
        // same note differently. If nothing is found, the body stays empty and the edit below
        // refuses.
        if (const TaskBlockPtr block = m_sources.table.value(rowTask.sourceFile)) {
            for (int task = 0; task < block->size(); ++task) {
                if (block->line(task) == payload.lineIndex) {
                    draggedBody = block->rawText(task).toString();
                    break;
                }
            }
        }
    }
    // The row is kept as an anchor and located in the text being edited, as its line number may be
    // out of date by then.
    const TaskWriter::TaskAnchor target = TaskWriter::TaskAnchor::of(rowTask);
    performFileEdit(rowTask.sourceFile, [payload, draggedBody, target](const QString& text) -> TaskWriter::Result {
        const std::optional<TaskWriter::TaskAnchor> moved = TaskWriter::TaskAnchor::at(text, payload.lineIndex);
        if (!moved || !draggedBody || moved->body != *draggedBody)
            return unexpected(TaskWriter::WriteError::lineNotFound(payload.lineIndex));
        const Expected<int, TaskWriter::WriteError> to = TaskWriter::locate(text.split(u'\n'), target);
        if (!to)
            return unexpected(to.error());
        return TaskWriter::moveBlock(text, payload.lineIndex, *to);
    });
}

void NoteEditor::moveDroppedTask(const TaskDragPayload& payload, const QUrl& target)
{
    moveDroppedTasks({ payload }, target);
}

// Each accepted payload becomes its own job and, when it succeeds, its own undo step: three tasks
// dropped together take three undos to bring back.
void NoteEditor::moveDroppedTasks(const QList<TaskDragPayload>& payloads, const QUrl& target)
{
    if (!m_sources.vault)
        return;
    const Vault vault = *m_sources.vault;
    // A refused target ends the whole drop, while a refused payload in the loop below is only
    // skipped and the others still move.
    if (const std::optional<QString> refused = refusedNoteReason(target, vault)) {
        qCWarning(lcAppStateEditing).noquote() << "Drop target refused:" << *refused;
        return;
    }
    const QString targetPath = VaultPath::resolvedPath(target.toLocalFile());

    // Accepted payloads by source note; within a note the lowest lines go last, so each move leaves the lines
    // of the ones still to come where they were.
    QList<QUrl> sources;
    // The hash has no order of its own, so `sources` keeps the notes in the order they were first
    // met.
    QHash<QUrl, QList<TaskDragPayload>> bySource;
    for (const TaskDragPayload& payload : payloads) {
        if (const std::optional<QString> refused = refusedDropReason(payload, vault)) {
            qCWarning(lcAppStateEditing).noquote() << "Drop refused:" << *refused;
            continue;
        }
        const QUrl source = payload.fileURL();
        if (source == target || VaultPath::resolvedPath(source.toLocalFile()) == targetPath)
            continue;
        // Must come before the operator[] below, which creates the entry and would make this test
        // find it.
        if (!bySource.contains(source))
            sources.append(source);
        QList<TaskDragPayload>& list = bySource[source];
        // A payload given twice would queue a second move for a line the first has already taken
        // out.
        if (!list.contains(payload))
            list.append(payload);
    }
    for (const QUrl& source : sources) {
        QList<TaskDragPayload> list = bySource.value(source);
        std::sort(list.begin(), list.end(),
            [](const TaskDragPayload& a, const TaskDragPayload& b) { return a.lineIndex > b.lineIndex; });
        for (const TaskDragPayload& payload : list) {
            // Travels with the job to its end, so the undo step belongs to the vault of the drop
            // even if another one is shown by then.
            const QUrl folder = vault.path;
            // The descending order above relies on this queue running its jobs one after another.
            // The first function works on copies alone; the second touches the editor's state.
            runInBackground(
                *m_fileWritesQueue, this,
                [source, line = payload.lineIndex, body = payload.lineBody, target, folder] {
                    return moveTaskBetweenNotes(source, line, body, target, folder);
                },
                [this, source, target, folder](const MoveOutcome& outcome) {
                    if (outcome.moved)
                        pushUndoStep(outcome.snapshots, folder);
                    // Both notes are read again even after a failure, since the copy may have
                    // stayed in the target.
                    reparseFile(source);
                    reparseFile(target);
                    if (outcome.error)
                        showError(*outcome.error);
                });
        }
    }
}

// Uses no editor state, so it can run on the queue's worker. What the main thread needs afterwards
// comes back in the outcome: two snapshots for undo, or a finished sentence for the user.
NoteEditor::MoveOutcome NoteEditor::moveTaskBetweenNotes(const QUrl& source, int lineIndex,
    const std::optional<QString>& lineBody, const QUrl& target, const QUrl& vaultFolder)
{
    NoteTransaction::Move<EditError> move;
    move.source = source;
    move.target = target;
    move.vaultFolder = vaultFolder;
    // The line must still be a task line the scanner reads, and the one dragged when the payload says which; on
    // another program's newer save of the source it is looked for the same way.
    move.check = [lineIndex, lineBody](const QString& text) -> Expected<void, EditError> {
        const std::optional<TaskWriter::TaskAnchor> task = TaskWriter::TaskAnchor::at(text, lineIndex);
        if (!task || (lineBody && task->body != *lineBody))
            return unexpected(EditError(TaskWriter::WriteError::lineNotFound(lineIndex)));
        return {};
    };
    // Runs again when the source is retried, with the newer source and the target text as first
    // read. The transaction accepts the result only if it gives the same target text as before.
    move.transform
        = [lineIndex](const QString& from, const QString& to) -> Expected<NoteTransaction::MovedTexts, EditError> {
        const Expected<TaskWriter::MovedBlock, TaskWriter::WriteError> moved
            = TaskWriter::moveBlockToNote(from, lineIndex, to);
        if (!moved)
            return unexpected(EditError(moved.error()));
        return NoteTransaction::MovedTexts { moved->source, moved->target };
    };
    // The source is written at most twice: once on the text first read and, after a conflict, once
    // on the newer save.
    move.sourceRetries = 1;

    MoveOutcome outcome;
    const Expected<NoteTransaction::Moved, NoteTransaction::MoveError<EditError>> moved = NoteTransaction::move(move);
    if (moved) {
        // `before` is the text the change was really made on. After a retry that is the other
        // program's newer save, so undo does not wipe out that program's change.
        outcome.moved = true;
        // Undo puts the task back into its note first, then takes it out of the target.
        outcome.snapshots = { EditSnapshot { source, moved->source.before, moved->source.after },
            EditSnapshot { target, moved->target.before, moved->target.after } };
        return outcome;
    }
    const NoteTransaction::MoveError<EditError>& failure = moved.error();
    // The cause is either this editor's own refusal or a file error; both become an EditError, so
    // one function can word them.
    const EditError error = std::visit([](const auto& cause) { return EditError(cause); }, failure.cause);
    QString message = editFailureMessage(error, failure.url);
    // Set when the copy could not be taken back out of the target. The user has to know, as the
    // task now shows up twice.
    if (failure.copyStayed)
        message
            += u' ' + QStringLiteral("The task is now in both %1 and %2.").arg(fileNameOf(source), fileNameOf(target));
    qCWarning(lcAppStateEditing).noquote() << "moveTask failed:" << message;
    outcome.error = message;
    return outcome;
}

} // namespace zembra
