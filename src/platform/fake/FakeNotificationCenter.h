#pragma once

#include "platform/NotificationCenter.h"

#include <QSet>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>

namespace zembra {

// Holds requests in memory. Completions run at once, or, with `setHolding(true)`, wait until the test releases
// them (one by one, in the order the calls were made), so a test can start a second sync while the first waits.
class FakeNotificationCenter final : public NotificationCenter {
public:
    NotificationAuthorization status = NotificationAuthorization::Authorized;
    // What a permission request answers.
    bool grant = true;
    std::optional<QString> authorizationError;
    // Identifiers whose `add` fails with this sentence.
    QSet<QString> failingAdds;
    QString addError = QStringLiteral("The request was refused.");

    // What reached the centre, for checks.
    QList<NotificationRequest> pending;
    QStringList added; // identifiers, in the order added
    QList<QStringList> removeCalls;
    int authorizationRequests = 0;
    int statusReads = 0;

    void setHolding(bool holding) { m_holding = holding; }
    qsizetype heldCount() const { return qsizetype(m_held.size()); }
    // Runs the oldest waiting completion; false when none waits.
    bool releaseOne()
    {
        if (m_held.empty())
            return false;
        auto call = std::move(m_held.front());
        m_held.pop_front();
        call();
        return true;
    }
    // Runs waiting completions, also those they cause, until none is left.
    void releaseAll()
    {
        while (releaseOne()) { }
    }

    void requestAuthorization(std::function<void(bool, std::optional<QString>)> done) override
    {
        ++authorizationRequests;
        const bool granted = grant;
        const std::optional<QString> error = authorizationError;
        complete([=] { done(granted, error); });
    }
    void authorizationStatus(std::function<void(NotificationAuthorization)> done) override
    {
        ++statusReads;
        complete([this, done = std::move(done)] { done(status); });
    }
    void pendingRequests(std::function<void(QList<NotificationRequest>)> done) override
    {
        // Read when the answer arrives, as a system would answer from its state then.
        complete([this, done = std::move(done)] { done(pending); });
    }
    void add(NotificationRequest request, std::function<void(std::optional<QString>)> done) override
    {
        complete([this, request = std::move(request), done = std::move(done)] {
            if (failingAdds.contains(request.identifier)) {
                done(addError);
                return;
            }
            added.append(request.identifier);
            const auto same = [&](const NotificationRequest& r) { return r.identifier == request.identifier; };
            if (auto it = std::find_if(pending.begin(), pending.end(), same); it != pending.end())
                *it = request;
            else
                pending.append(request);
            done(std::nullopt);
        });
    }
    void removePendingRequests(const QStringList& identifiers) override
    {
        removeCalls.append(identifiers);
        pending.removeIf([&](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
    }

    QStringList pendingIdentifiers() const
    {
        QStringList ids;
        for (const NotificationRequest& r : pending)
            ids.append(r.identifier);
        return ids;
    }

private:
    void complete(std::function<void()> call)
    {
        if (m_holding)
            m_held.push_back(std::move(call));
        else
            call();
    }
    bool m_holding = false;
    std::deque<std::function<void()>> m_held;
};

} // namespace zembra
