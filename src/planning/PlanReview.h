#pragma once

#include "engine/TaskModel.h"
#include "planning/PlanToday.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <optional>

namespace zembra {

// One run of the morning review: the slipped tasks as they were when it started, where the user is, and what
// was decided for each card so far. Kept in memory only.
//
// `index` always equals the number of `history` steps; the review is finished once it reaches the queue's end.
struct PlanReview {
    struct Step {
        PlanToday::Outcome outcome = PlanToday::Outcome::Skipped;
        std::optional<QUuid> undoStepID; // the app's undo step the action pushed; none for a skip
        friend bool operator==(const Step&, const Step&) = default;
    };

    QUuid id;
    QString vaultId;
    QList<TaskItem> queue;
    int index = 0;
    QList<Step> history;
    QList<Step> rewound; // steps an undo took back, the latest last, for a redo to bring back
    bool isBusy = false; // an action's file work runs: no other action, skip or undo is taken
    std::optional<QString> message; // about the last action's failure or partial success
    bool canSkip = false; // the last failure cannot be mended by trying again
    bool isOnlySkipAllowed = false; // a forward was stranded: only skip, undo and close until the card is left

    friend bool operator==(const PlanReview&, const PlanReview&) = default;

    bool isFinished() const { return index >= queue.size(); }
    int remaining() const { return std::max(0, int(queue.size()) - index); }
    const TaskItem* current() const { return isFinished() || index < 0 ? nullptr : &queue[index]; }
    int outcomeCount(PlanToday::Outcome outcome) const;

    // The app undid or redid the step with this id: when it is the newest step (or the newest taken back), the
    // review follows it one card back or forward. True when the review changed.
    bool didUndo(const QUuid& stepID);
    bool didRedo(const QUuid& stepID);
};

} // namespace zembra
