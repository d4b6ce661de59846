#pragma once

#include <QString>
#include <optional>

namespace zembra {

// Tells the system that the user did something the scriptable actions can also do, so the desktop can suggest
// it later: a task completed, tasks added. Called off the main thread; a failure never affects the edit: the
// caller logs it on "zembra.Intents.Shortcuts".
class IntentDonor {
public:
    enum class Intent { CompleteTask, CreateTask };
    virtual ~IntentDonor() = default;
    // `label` names the occasion: "completion" or "capture". Answers why the donation failed, or none.
    virtual std::optional<QString> donate(Intent intent, const QString& label) = 0;

    // Logs a failed donation as "Intent donation (label) failed: description".
    static void logFailure(const QString& label, const QString& description);
};

// The donor while the desktop has no place for donations: it only logs them.
class LoggingIntentDonor final : public IntentDonor {
public:
    std::optional<QString> donate(Intent intent, const QString& label) override;
};

} // namespace zembra
