/*
 * Leads the user through the late tasks: it copies them into a queue, turns each decision into a
 * PlanJob, runs that on the file-writes queue and steps to the next card when the job reports
 * success. The isBusy flag, set before a job is made and cleared when it reports back, keeps a
 * second action from starting meanwhile. Changes are made on a copy of the review and stored
 * through setPlanReview, which signals them and schedules a check of the button title. Undo and
 * redo arrive as editor signals, so the review also follows steps undone outside it.
 */
#include "planning/PlanReviewController.h"

#include "index/DailyNoteResolver.h"
#include "platform/Clock.h"
#include "platform/Concurrency.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/SerialQueue.h"
#include "platform/VaultPath.h"
#include "state/AppState.h"
#include "telemetry/UsageEvents.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <utility>

namespace zembra {

namespace {

QString fileNameOf(const QUrl& url)
{
    return QFileInfo(url.path()).fileName();
}

// The moment a forward names its daily note by: the start of the day.
QDateTime momentOf(const QDate& day)
{
    return QDateTime(day, QTime(0, 0));
}

bool samePath(const QUrl& a, const QUrl& b)
{
    // cleanPath works on the text alone: "/v/x/../a.md" equals "/v/a.md", while a symbolic link
    // and its target count as different.
    return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile());
}

// The change an in-place action makes to the task's line, found at `lineIndex`.
TaskWriter::TaskAnchor anchorAt(const TaskItem& task, int lineIndex)
{
    // The line comes from a search in the current text and replaces the task's own line number,
    // which may be outdated by edits above it.
    TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(task);
    anchor.lineIndex = lineIndex;
    return anchor;
}

} // namespace

// What a job came back with, and everything it was started with.
struct PlanReviewController::Finished {
    Expected<PlanJobResult, PlanJobError> outcome;
    QUuid reviewId;
    QString vaultId;
    PlanToday::Action action;
    std::optional<QUrl> target; // the daily note of a forward
    TaskItem task;
    // The day the action was chosen. A job that ends after midnight is still judged by it.
    QDate today;
};

// The path cache is held by shared pointer because work on the file-writes queue keeps its own
// share of it.
PlanReviewController::PlanReviewController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_notePaths(std::make_shared<NotePathCache>(dependencies.clock))
    , m_shownVault(dependencies.state.selectedVault())
{
    // The signal comes for undo steps of the whole app; the review compares the id with its own
    // newest step and ignores the others.
    connect(&m_deps.state.editor(), &NoteEditor::undoStepRestored, this,
        [this](const NoteEditor::UndoStep& step, bool undo) {
            if (undo)
                planReviewDidUndo(step.id);
            else
                planReviewDidRedo(step.id);
        });
    connect(&m_deps.state, &AppState::selectedVaultChanged, this, [this] {
        // A review belongs to the vault it started in: another vault ends it, a new name for the same one does not.
        const std::optional<Vault> previous = std::exchange(m_shownVault, m_deps.state.selectedVault());
        // Id and path must both be unchanged, so a vault moved to another folder ends the review
        // too: its queued tasks point to files under the old path.
        if (m_review && previous && m_shownVault && previous->id == m_shownVault->id
            && previous->path == m_shownVault->path && m_shownVault->id == m_review->vaultId)
            return;
        setPlanReview(std::nullopt);
        setPresented(false);
    });
    connect(
        &m_deps.state.listReader(), &ListReader::indexInputsChanged, this, &PlanReviewController::scheduleTitleCheck);
    scheduleTitleCheck();
}

PlanReviewController::~PlanReviewController() = default;

void PlanReviewController::setPlanReview(std::optional<PlanReview> review)
{
    // An equal review is dropped without a signal, so callers may store a copy without checking
    // whether they changed anything.
    if (m_review == review)
        return;
    m_review = std::move(review);
    Q_EMIT planReviewChanged();
    scheduleTitleCheck();
}

void PlanReviewController::setPresented(bool presented)
{
    if (m_isPresented == presented)
        return;
    m_isPresented = presented;
    Q_EMIT isPlanReviewPresentedChanged();
    scheduleTitleCheck();
}

void PlanReviewController::setShowPlanBanner(bool show)
{
    if (m_showBanner == show)
        return;
    m_showBanner = show;
    Q_EMIT showPlanBannerChanged();
}

// The title is compared after the current change has settled: the state may be in the middle of an update
// when it says its inputs changed.
void PlanReviewController::scheduleTitleCheck()
{
    // Several changes in one turn of the event loop lead to a single check.
    if (m_titleCheckPending)
        return;
    m_titleCheckPending = true;
    QTimer::singleShot(0, this, &PlanReviewController::checkTitle);
}

void PlanReviewController::checkTitle()
{
    // Cleared first, so that a change set off by reading the title or by the signal below can
    // schedule another check instead of being swallowed.
    m_titleCheckPending = false;
    std::optional<QString> title = planTodayButtonTitle();
    if (title == m_lastTitle)
        return;
    m_lastTitle = std::move(title);
    Q_EMIT planTodayButtonTitleChanged();
}

TaskRows PlanReviewController::lateTasks()
{
    TaskIndex& index = m_deps.state.listReader().currentTaskIndex();
    // The index's own day goes first, so that its tasks are judged by the day it was built for;
    // the clock only fills in while the index has none.
    const QDate day = index.inputs().day.isValid() ? index.inputs().day : m_deps.clock.today();
    return m_deps.state.listReader().memoized<TaskRows>(
        kLateMemoKey, [&index, &day] { return PlanToday::slippedTasks(index.todayTasks(), day); });
}

int PlanReviewController::lateCount()
{
    TaskIndex& index = m_deps.state.listReader().currentTaskIndex();
    // The same choice of day as in lateTasks, so that the count and the list do not disagree
    // around midnight.
    const QDate day = index.inputs().day.isValid() ? index.inputs().day : m_deps.clock.today();
    return m_deps.state.listReader().memoized<int>(
        kLateCountMemoKey, [&index, &day] { return int(PlanToday::slippedCount(index.todayTasks(), day)); });
}

std::optional<QString> PlanReviewController::planTodayButtonTitle()
{
    // An open review that is hidden goes before the late count, even when that count is zero. With
    // 12 cards and index 4 the title says 8 left.
    if (m_review && !m_review->isFinished() && !m_isPresented)
        return QStringLiteral("Continue planning \u00B7 %1 left").arg(m_review->remaining());
    const int late = lateCount();
    if (late == 0)
        return std::nullopt;
    return QStringLiteral("Plan today \u00B7 %1").arg(late);
}

bool PlanReviewController::morningPromptEnabled() const
{
    return m_deps.preferences.get(kMorningPrompt);
}

void PlanReviewController::startPlanReview()
{
    // An unfinished review is shown again where it stopped, with its old queue; tasks that became
    // late since then are not added.
    if (m_review && !m_review->isFinished()) {
        setShowPlanBanner(false);
        setPresented(true);
        return;
    }
    setShowPlanBanner(false);
    const std::optional<Vault> vault = m_deps.state.selectedVault();
    if (!vault)
        return;
    const TaskRows late = lateTasks();
    QList<TaskItem> queue;
    for (qsizetype row = 0; row < late.size(); ++row) {
        // Tasks in notes outside the vault folder are left out, so the queue can be shorter than
        // the count on the button.
        if (vault->contains(late.block(row).url()))
            queue.append(late.item(row));
    }
    if (queue.isEmpty())
        return;

    PlanReview review;
    // A new id for each run lets finishPlanAction tell a job of this review from one started in an
    // earlier review of the same vault.
    review.id = QUuid::createUuid();
    review.vaultId = vault->id;
    review.queue = std::move(queue);
    setPlanReview(std::move(review));
    setPresented(true);
    m_deps.state.editor().track(
        UsageEvent::featureUsed, { { QStringLiteral("feature"), UsageFeature::planTodayStarted } });
    // Listed ahead of the first forward, on the queue that uses the list.
    m_deps.state.editor().fileWritesQueue().async(
        [cache = m_notePaths, root = vault->path] { cache->warmNotePaths(root); });
}

void PlanReviewController::updateMorningPrompt()
{
    const QString key = PlanToday::dayKey(m_deps.clock.today());
    if (!morningPromptEnabled() || lateCount() == 0)
        return;
    // The stored key limits the banner to once a day.
    if (m_deps.preferences.stored(kLastPromptDay) == key)
        return;
    // Written only after the checks above, so a call made while nothing is late does not use up
    // the day's banner.
    m_deps.preferences.set(kLastPromptDay, key);
    setShowPlanBanner(true);
}

// Returns nullopt with the failure text filled in when the daily note cannot be made. The closures
// hold copies of what they need, because they run later on another queue.
std::optional<PlanJob> PlanReviewController::makeJob(
    const PlanToday::Action& action, const TaskItem& task, const Vault& vault, const QDate& today, QString* failure)
{
    switch (action.kind) {
    case PlanToday::Action::Undate:
        return PlanJob(PlanInPlace([task](const QString& text, int line) -> TaskWriter::Result {
            const TaskWriter::TaskAnchor anchor = anchorAt(task, line);
            // Both dates go in two passes, due first. If the second pass fails, its error is
            // returned and the half-changed text is not written.
            const TaskWriter::Result undated = TaskWriter::setDate(text, anchor, TaskLine::setDue(std::nullopt));
            if (!undated)
                return undated;
            // The line lost its due date, so it is found again by what it reads now.
            const std::optional<TaskWriter::TaskAnchor> after = TaskWriter::TaskAnchor::at(*undated, line);
            if (!after)
                return unexpected(TaskWriter::WriteError::lineNotFound(line));
            return TaskWriter::setDate(*undated, *after, TaskLine::setScheduled(std::nullopt));
        }));
    case PlanToday::Action::Done:
        return PlanJob(PlanInPlace([task, today](const QString& text, int line) {
            return NoteEditor::toggledContent(text, anchorAt(task, line), today);
        }));
    case PlanToday::Action::Drop:
        return PlanJob(PlanInPlace([task, today](const QString& text, int line) {
            return TaskWriter::setStatus(text, anchorAt(task, line), TaskStatus::cancelled(), today);
        }));
    case PlanToday::Action::Forward:
        break;
    }

    const QDate day = action.to;
    // A source the list reader already has wins, so the forward goes to the daily note the lists
    // work with; the preferences decide only if there is none.
    const DailyNoteResolver::Source source
        = m_deps.state.listReader().dailyNoteSource().value_or(DailyNoteResolver::source(vault, m_deps.preferences));
    const QUrl url = DailyNoteResolver::noteURL(vault, source, momentOf(day));
    // Tested before a forward is built, since a move between two notes makes no sense when source
    // and target are one file.
    if (samePath(url, task.sourceFile)) {
        // The day's daily note is the task's own note: the line is rescheduled where it is.
        return PlanJob(PlanInPlace(
            [day, today](const QString& text, int line) { return PlanToday::rescheduleLine(text, line, day, today); }));
    }
    // Runs before the job is queued, because PlanForward expects its target to exist.
    const std::optional<QUrl> target = DailyNoteResolver::ensureNote(vault, source, momentOf(day));
    if (!target) {
        *failure = QStringLiteral("Couldn't create the daily note %1.").arg(fileNameOf(url));
        return std::nullopt;
    }
    PlanForward forward;
    forward.target = *target;
    forward.day = day;
    forward.sourceNotePath
        = VaultPath::fromUrl(vault.path).relativePath(task.sourceFile).value_or(fileNameOf(task.sourceFile));
    forward.linkBack = !DailyNoteResolver::isDailyNote(task.sourceFile, vault, source);
    forward.vaultRoot = vault.path;
    forward.insertion = TaskInsertionSettings::load(vault.id, m_deps.preferences);
    return PlanJob(std::move(forward));
}

void PlanReviewController::applyPlanAction(const PlanToday::Action& action)
{
    // The isFinished test also guards the dereference of current() below, which is null past the
    // last card.
    if (!m_review || m_review->isFinished() || m_review->isBusy || m_review->isOnlySkipAllowed
        || m_deps.state.editor().isRestoringFiles())
        return;
    const std::optional<Vault> vault = m_deps.state.selectedVault();
    if (!vault || vault->id != m_review->vaultId)
        return;

    // A copy, not a reference: setPlanReview replaces the review, and the task is needed until the
    // job has reported back.
    const TaskItem task = *m_review->current();
    PlanReview busy = *m_review;
    busy.isBusy = true;
    busy.message.reset();
    busy.canSkip = false;
    // Stored before the job is made, so anything that reacts to the signal already finds the
    // review busy.
    setPlanReview(std::move(busy));

    const QDate today = m_deps.clock.today();
    QString failure;
    const std::optional<PlanJob> job = makeJob(action, task, *vault, today, &failure);
    if (!job) {
        qCWarning(lcPlanToday).noquote() << "Plan today action failed:" << log::priv(failure);
        // The index stays as it is, so the same card is open for another try.
        PlanReview failed = *m_review;
        failed.isBusy = false;
        failed.message = failure;
        setPlanReview(std::move(failed));
        return;
    }

    // Stays empty for in-place changes, including a forward whose daily note is the task's own
    // note.
    std::optional<QUrl> target;
    if (const PlanForward* forward = std::get_if<PlanForward>(&*job))
        target = forward->target;
    const QUuid reviewId = m_review->id;
    const QString vaultId = m_review->vaultId;
    // The job gets copies of the task, the day and the folder, so a change of review or vault
    // meanwhile does not alter what it writes.
    runInBackground(
        m_deps.state.editor().fileWritesQueue(), this,
        [job = *job, task, today, cache = m_notePaths, folder = vault->path] {
            return runPlanJob(job, task, today, *cache, folder);
        },
        [this, reviewId, vaultId, action, target, task, today](const Expected<PlanJobResult, PlanJobError>& outcome) {
            finishPlanAction(Finished { outcome, reviewId, vaultId, action, target, task, today });
        });
}

void PlanReviewController::finishPlanAction(const Finished& finished)
{
    const std::optional<Vault> vault = m_deps.state.selectedVault();
    // After a switch to another vault the result is dropped whole: no undo step is pushed and no
    // file is parsed again here.
    if (!vault || vault->id != finished.vaultId)
        return;

    std::optional<QUuid> stepID;
    if (!finished.outcome) {
        qCWarning(lcPlanToday).noquote() << "Plan today action failed:"
                                         << log::priv(describePlanJobError(finished.outcome.error()));
        // Both notes are read again after a failure too, since a stranded forward leaves its copy
        // in the daily note and a missing task means the list is behind the file.
        m_deps.state.reparseFile(finished.task.sourceFile);
        if (finished.target)
            m_deps.state.reparseFile(*finished.target);
    } else {
        const PlanJobResult& result = *finished.outcome;
        // Pushed before the history entry is made, because the entry stores the id. Without
        // snapshots the id stays empty, which undoLastPlanStep reads as nothing to undo.
        if (!result.snapshots.isEmpty())
            stepID = m_deps.state.editor().pushUndoStep(result.snapshots);
        m_deps.state.reparseFile(finished.task.sourceFile);
        if (finished.target)
            m_deps.state.reparseFile(*finished.target);
        if (finished.action.kind == PlanToday::Action::Done || finished.action.kind == PlanToday::Action::Drop)
            m_deps.state.editor().donateIntent(IntentDonor::Intent::CompleteTask, QStringLiteral("completion"));
    }

    // The undo step and the parsing above apply whether or not the review is still there; only the
    // card's progress depends on it. Closing an unfinished review keeps it, so a hidden one moves
    // on as well.
    if (!m_review || m_review->id != finished.reviewId)
        return;
    PlanReview review = *m_review;
    review.isBusy = false;

    if (!finished.outcome) {
        const PlanJobError& error = finished.outcome.error();
        if (std::holds_alternative<PlanTaskMissing>(error)) {
            review.message = QStringLiteral("Couldn\u2019t find \u201C%1\u201D in %2 anymore. It may have changed in "
                                            "another app.")
                                 .arg(finished.task.text, fileNameOf(finished.task.sourceFile));
            // Trying again would look for the same line, so the card may be skipped instead.
            review.canSkip = true;
        } else if (const auto* stranded = std::get_if<PlanForwardStranded>(&error)) {
            review.message = stranded->originalUnchanged
                ? QStringLiteral("Couldn\u2019t finish forwarding. The copy is in %1, and the original is unchanged.")
                      .arg(stranded->dailyNote)
                : QStringLiteral("Couldn\u2019t finish forwarding. The copy is in %1; check %2.")
                      .arg(stranded->dailyNote, stranded->note);
            review.canSkip = true;
            // Another forward would put a second copy beside the one that stayed, so further
            // actions are refused until the card is left.
            review.isOnlySkipAllowed = true;
        } else {
            // For other errors canSkip stays false, as applyPlanAction set it, and the action can
            // be tried again.
            review.message = NoteEditor::editFailureMessage(planEditError(error), finished.task.sourceFile);
        }
        setPlanReview(std::move(review));
        return;
    }

    const PlanJobResult& result = *finished.outcome;
    // The starting value is the result for Undate and Drop, which leave the switch without setting
    // one.
    PlanToday::Outcome outcome = PlanToday::Outcome::UndatedOrDropped;
    switch (finished.action.kind) {
    case PlanToday::Action::Forward:
        // Chosen on a Monday, a forward to Monday counts as KeptToday and one to Tuesday as
        // MovedLater, also when the line was rescheduled in place.
        outcome = finished.action.to == finished.today ? PlanToday::Outcome::KeptToday : PlanToday::Outcome::MovedLater;
        break;
    case PlanToday::Action::Done:
        outcome = PlanToday::Outcome::Done;
        break;
    case PlanToday::Action::Undate:
    case PlanToday::Action::Drop:
        break;
    }
    review.history.append(PlanReview::Step { outcome, stepID });
    // A new decision ends the chance of redo: a rewound step brought back after it would belong to
    // a card already decided.
    review.rewound.clear();
    // Goes up together with the history entry above; the two have to stay equal in number.
    review.index += 1;
    review.isOnlySkipAllowed = false;
    // The notice goes before the heading message, as it tells the user that this step cannot be
    // undone.
    if (result.notice)
        review.message = result.notice;
    else if (result.missingHeading && finished.target)
        review.message = QStringLiteral("No \u201C%1\u201D heading in %2, so the task went at the end.")
                             .arg(*result.missingHeading, fileNameOf(*finished.target));
    setPlanReview(std::move(review));
}

void PlanReviewController::skipPlanTask()
{
    // isOnlySkipAllowed is not tested, because skipping is the way on from a stranded forward.
    if (!m_review || m_review->isBusy || m_review->isFinished())
        return;
    PlanReview review = *m_review;
    review.history.append(PlanReview::Step { PlanToday::Outcome::Skipped, std::nullopt });
    review.rewound.clear();
    review.index += 1;
    review.isOnlySkipAllowed = false;
    review.message.reset();
    review.canSkip = false;
    setPlanReview(std::move(review));
}

void PlanReviewController::undoLastPlanStep()
{
    if (!m_review || m_review->isBusy || m_review->history.isEmpty())
        return;
    const PlanReview::Step& last = m_review->history.last();
    if (!last.undoStepID && last.outcome != PlanToday::Outcome::Skipped) {
        // An action that left nothing to undo (a forward whose note also changed in another app): stepping back
        // would offer the card again while its task is already handled.
        PlanReview review = *m_review;
        review.message = QStringLiteral("The last step can\u2019t be undone, so the review stays where it is.");
        setPlanReview(std::move(review));
        return;
    }
    // A skip changed no file, so it is taken back within the review and the editor's undo is left
    // alone. It is not kept in rewound, so redo does not bring it back.
    if (!last.undoStepID) {
        PlanReview review = *m_review;
        review.history.removeLast();
        review.rewound.clear();
        review.index = std::max(0, review.index - 1);
        review.message.reset();
        setPlanReview(std::move(review));
        return;
    }
    // Only while the action's step is the app's newest: undoing it then undoes nothing made after it.
    if (m_deps.state.editor().lastUndoStepID() == last.undoStepID)
        m_deps.state.editor().performUndoRedo(true);
}

void PlanReviewController::closePlanReview()
{
    setPresented(false);
    // An unfinished review stays in memory, so the button can offer to continue it; a finished one
    // is dropped and the next start builds a new queue.
    if (m_review && m_review->isFinished())
        setPlanReview(std::nullopt);
}

void PlanReviewController::planReviewDidUndo(const QUuid& stepID)
{
    if (!m_review)
        return;
    PlanReview review = *m_review;
    // False means the step is not the review's newest one; the copy is then thrown away and no
    // signal is sent.
    if (review.didUndo(stepID))
        setPlanReview(std::move(review));
}

void PlanReviewController::planReviewDidRedo(const QUuid& stepID)
{
    if (!m_review)
        return;
    PlanReview review = *m_review;
    if (review.didRedo(stepID))
        setPlanReview(std::move(review));
}

int PlanReviewController::notePathListings() const
{
    int listings = 0;
    // Read on the queue that updates the cache, so the count is not taken in the middle of a
    // listing.
    m_deps.state.editor().fileWritesQueue().sync([&] { listings = m_notePaths->listings(); });
    return listings;
}

} // namespace zembra
