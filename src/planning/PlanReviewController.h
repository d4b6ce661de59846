#pragma once

#include "index/TaskIndex.h"
#include "planning/PlanJob.h"
#include "planning/PlanReview.h"
#include "planning/PlanToday.h"
#include "platform/PreferenceKey.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace zembra {

class AppState;
class Clock;
class Preferences;

// The morning review beside the app state, on the main thread: starts, drives, undoes and closes a review,
// offers it once each morning and titles the button that opens it. An action's file work is a plan job on the
// app state's file-writes queue, in order with every other edit and every undo or redo; its result comes back
// here, pushes one undo step on the app state and moves the review on. The app's own Undo and Redo move the
// review too, through the state's restored-step signal.
class PlanReviewController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<zembra::PlanReview> planReview READ planReview NOTIFY planReviewChanged)
    Q_PROPERTY(bool isPlanReviewPresented READ isPlanReviewPresented NOTIFY isPlanReviewPresentedChanged)
    Q_PROPERTY(bool showPlanBanner READ showPlanBanner WRITE setShowPlanBanner NOTIFY showPlanBannerChanged)
    Q_PROPERTY(std::optional<QString> planTodayButtonTitle READ planTodayButtonTitle NOTIFY planTodayButtonTitleChanged)

public:
    struct Dependencies {
        AppState& state;
        Preferences& preferences;
        const Clock& clock;
    };

    // Whether the morning offers the review (General settings); and the day ("yyyy-MM-dd") it last did.
    static inline const PreferenceKey<bool> kMorningPrompt { "planTodayMorningPrompt", true };
    static inline const PreferenceKey<QString> kLastPromptDay { "planTodayLastPromptDay" };
    static inline const QString kLateMemoKey = QStringLiteral("planLate");
    static inline const QString kLateCountMemoKey = QStringLiteral("planLateCount");

    explicit PlanReviewController(Dependencies dependencies, QObject* parent = nullptr);
    ~PlanReviewController() override;

    const std::optional<PlanReview>& planReview() const { return m_review; }
    bool isPlanReviewPresented() const { return m_isPresented; }
    bool showPlanBanner() const { return m_showBanner; }
    // The banner's dismiss action.
    void setShowPlanBanner(bool show);

    // The open tasks of today's list that slipped from earlier days, in review order; memoised with the lists.
    TaskRows lateTasks();
    // Their number, counted without putting them in order; memoised with the lists.
    int lateCount();
    // "Continue planning · N left" while a hidden review has cards left, else "Plan today · N" for N slipped
    // tasks; none when nothing slipped.
    std::optional<QString> planTodayButtonTitle();
    bool morningPromptEnabled() const;

    // Opens the review, resuming an unfinished one; starts none when no slipped task lies in the vault.
    void startPlanReview();
    // Raises the morning banner at most once per calendar day, while slipped tasks wait.
    void updateMorningPrompt();
    // The actions of the current card; ignored while busy, stranded, restoring, or in another vault.
    void applyPlanAction(const PlanToday::Action& action);
    void skipPlanTask();
    // Takes back the newest step: a skip at once, an action through the app's undo while it is the newest.
    void undoLastPlanStep();
    // Hides the review; a finished one is discarded, an unfinished one kept to resume.
    void closePlanReview();
    // The app restored the notes of an undo step; the review follows when the step is its newest.
    void planReviewDidUndo(const QUuid& stepID);
    void planReviewDidRedo(const QUuid& stepID);

    // Times the vault's notes were listed for back-links (tests).
    int notePathListings() const;

Q_SIGNALS:
    void planReviewChanged();
    void isPlanReviewPresentedChanged();
    void showPlanBannerChanged();
    // The button's title may read differently (review, presentation, tasks or day changed).
    void planTodayButtonTitleChanged();

private:
    struct Finished;
    void finishPlanAction(const Finished& finished);
    void setPlanReview(std::optional<PlanReview> review);
    void setPresented(bool presented);
    void scheduleTitleCheck();
    void checkTitle();
    std::optional<PlanJob> makeJob(const PlanToday::Action& action, const TaskItem& task, const Vault& vault,
        const QDate& today, QString* failure);

    Dependencies m_deps;
    std::optional<PlanReview> m_review;
    bool m_isPresented = false;
    bool m_showBanner = false;
    std::optional<QString> m_lastTitle;
    bool m_titleCheckPending = false;
    // Only ever touched on the file-writes queue; shared with the jobs still queued when the controller goes.
    std::shared_ptr<NotePathCache> m_notePaths;
    // The vault shown, as last seen: a change of its name alone keeps the review.
    std::optional<Vault> m_shownVault;
};

} // namespace zembra
