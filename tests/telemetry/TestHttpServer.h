#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <QUrl>
#include <QWaitCondition>
#include <functional>
#include <utility>

namespace zembra::test {

// A small HTTP/1.1 server on 127.0.0.1 running on its own thread, so code under test may block on a request
// while the server answers it. Records every request; answers by a settable rule.
class TestHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        bool silent = false; // never answer (the client times out)
    };

    TestHttpServer();
    ~TestHttpServer();

    quint16 port() const { return m_port; }
    QUrl url(const QString& path = QStringLiteral("/")) const;

    void setStatus(int status);
    void setRule(std::function<Reply(const Request&)> rule);

    QList<Request> requests() const;
    // Waits until at least `count` requests arrived; false on the time-out.
    bool waitForRequests(int count, int timeoutMs = 10000) const;

private:
    class Thread;
    friend class Thread;
    Reply replyFor(const Request& request);
    void record(const Request& request);

    Thread* m_thread = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    mutable QWaitCondition m_arrived;
    QList<Request> m_requests;
    std::function<Reply(const Request&)> m_rule;
};

} // namespace zembra::test
