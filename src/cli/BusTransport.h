#pragma once

#include "cli/IntentTransport.h"

#include <QDBusConnection>
#include <chrono>
#include <functional>
#include <optional>

namespace zembra {

// A command's action run by the window app over the session bus. Calls never start the app through the bus's
// activation: a read-only command must not open a window.
class BusTransport final : public IntentTransport {
public:
    explicit BusTransport(QDBusConnection connection);

    // How long a call may take (the app may still be reading the vault).
    static constexpr int kCallTimeoutMs = 120000;

    bool isConnected() const { return m_connection.isConnected(); }
    // Whether the app's name has an owner now.
    bool appIsRunning() const;

    // How a call to the app ended.
    struct Attempt {
        enum class Fate {
            Answered, // `outcome` is the app's answer
            NotTaken, // the call surely reached no action: no owner, no object or no method (the app is quitting)
            Lost, // no answer came (the app quit or hung while it ran): it may have run
        };
        Fate fate = Fate::Answered;
        IntentOutcome outcome;
    };
    // One call of the command's action, with the prompt's details fetched after a confirmation is asked for.
    Attempt attempt(const CliCommand& command, const std::optional<QString>& confirmedDigest);
    // attempt, or a failure when no answer came.
    IntentOutcome run(const CliCommand& command, const std::optional<QString>& confirmedDigest) override;

    // Waits up to `limit` for the app's name to lose its owner. False when it still has one.
    bool waitUntilAppGone(std::chrono::milliseconds limit);

    // Makes sure the app runs: when its name has no owner, `startApp` starts it and this waits for the name up to
    // `limit`. False when it did not appear.
    bool ensureAppRunning(const std::function<void()>& startApp, std::chrono::milliseconds limit);
    // Hands a launcher's token to the running app so the window it raises next may come to the front.
    void passActivationToken(const QString& token);

private:
    QDBusConnection m_connection;
};

} // namespace zembra
