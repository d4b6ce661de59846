/*
 * Sorts donations into three counters for tests and answers each with the failure text currently
 * set, if there is one.
 */
#pragma once

#include "state/IntentDonor.h"

#include <QMutex>
#include <atomic>

namespace zembra::test {

// Counts donations, from any thread; answers `failure` when one is set.
class RecordingIntentDonor final : public IntentDonor {
public:
    std::optional<QString> donate(Intent intent, const QString& label) override
    {
        // Intent and label must both match: CompleteTask with the label "capture" counts as other.
        if (intent == Intent::CompleteTask && label == QStringLiteral("completion"))
            ++completions;
        else if (intent == Intent::CreateTask && label == QStringLiteral("capture"))
            ++captures;
        else
            ++other;
        // Guards only the text, as the counters are atomic. The donation is already counted here,
        // even when a failure is returned.
        QMutexLocker lock(&m_mutex);
        return failure;
    }
    void setFailure(std::optional<QString> text)
    {
        QMutexLocker lock(&m_mutex);
        failure = std::move(text);
    }

    std::atomic<int> completions { 0 };
    std::atomic<int> captures { 0 };
    std::atomic<int> other { 0 };

private:
    QMutex m_mutex;
    std::optional<QString> failure;
};

} // namespace zembra::test
