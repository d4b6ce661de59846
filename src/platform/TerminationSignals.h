#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace zembra {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread: the handler only writes the signal's
// number to a pipe, and a socket notifier reads it in the event loop. So a logout or `kill` ends the app
// through its normal quit path. One instance per process.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether the handlers are in place (the pipe could be made and no other instance exists).
    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void drain();

    int m_pipe[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace zembra
