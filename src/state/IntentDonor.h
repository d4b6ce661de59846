#pragma once

#include <QString>

namespace zembra {

// Tells the system that the user did something the scriptable actions can also do, so the desktop can suggest
// it later: a task completed, tasks added. Called off the main thread; a failure is the donor's to log and never
// affects the edit.
class IntentDonor {
public:
    enum class Intent { CompleteTask, CreateTask };
    virtual ~IntentDonor() = default;
    // `label` names the occasion: "completion" or "capture".
    virtual void donate(Intent intent, const QString& label) = 0;
};

// The donor while the desktop has no place for donations: it only logs them.
class LoggingIntentDonor final : public IntentDonor {
public:
    void donate(Intent intent, const QString& label) override;
};

} // namespace zembra
