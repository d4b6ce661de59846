/*
 * Answers HTTP requests from code under test and keeps them for inspection. The constructor starts
 * a thread and blocks until that thread reports its port; from then on sockets are handled in the
 * thread's event loop. Arriving bytes are buffered per socket until parseRequest finds a whole
 * request, which is recorded and then answered by the current rule. Test threads share the request
 * list and the rule with it under the server's mutex, while the thread's own mutex covers just the
 * port handover.
 */
#include "TestHttpServer.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace zembra::test {

namespace {
// The request in `buffer`, once all of it arrived.
std::optional<TestHttpServer::Request> parseRequest(const QByteArray& buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    TestHttpServer::Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        // Cutting at the first colon keeps later ones in the value, as in a Host header with a
        // port.
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank-line separator: with headerEnd at 100 and a length of 20, the buffer must
    // hold 124 bytes. Without a Content-Length the body is taken as empty.
    if (buffer.size() < headerEnd + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    return request;
}
} // namespace

class TestHttpServer::Thread : public QThread {
public:
    explicit Thread(TestHttpServer* owner)
        : m_owner(owner)
    {
    }

    quint16 waitForPort()
    {
        QMutexLocker lock(&m_mutex);
        // The thread may be ready before this call, or the wait may wake early; testing the flag
        // handles both.
        while (!m_ready)
            m_readyCondition.wait(&m_mutex);
        return m_port;
    }

protected:
    void run() override
    {
        // The buffers outlive the server, whose sockets may still report a disconnection while it goes away.
        QHash<QTcpSocket*, QByteArray> buffers;
        QTcpServer server;
        // Port 0 lets the system pick a free one, so parallel test runs do not collide.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [&buffers, socket] {
                    // A later socket could get the same address, so the old bytes must go together
                    // with this one.
                    buffers.remove(socket);
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, &buffers, socket] {
                    QByteArray& buffer = buffers[socket];
                    buffer += socket->readAll();
                    const auto request = parseRequest(buffer);
                    if (!request)
                        return;
                    buffer.clear();
                    // Recorded before the reply is written, so once a client has its answer the
                    // request is already in requests().
                    m_owner->record(*request);
                    const Reply reply = m_owner->replyFor(*request);
                    if (reply.silent)
                        return;
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Test\r\n";
                    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
                    out += "Connection: close\r\n";
                    for (const auto& [name, value] : reply.headers)
                        out += name + ": " + value + "\r\n";
                    out += "\r\n" + reply.body;
                    socket->write(out);
                    // The socket closes only after the pending reply has been written.
                    socket->disconnectFromHost();
                });
            }
        });
        {
            QMutexLocker lock(&m_mutex);
            m_port = server.serverPort();
            m_ready = true;
            m_readyCondition.wakeAll();
        }
        exec();
    }

private:
    TestHttpServer* m_owner;
    QMutex m_mutex;
    QWaitCondition m_readyCondition;
    bool m_ready = false;
    quint16 m_port = 0;
};

TestHttpServer::TestHttpServer()
    : m_thread(new Thread(this))
{
    // Started in the body because m_thread is declared ahead of the mutex and the other members
    // the thread uses; by now they all exist.
    m_thread->start();
    m_port = m_thread->waitForPort();
}

TestHttpServer::~TestHttpServer()
{
    // The thread must have ended before it is deleted and before the members it uses go away.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

QUrl TestHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void TestHttpServer::setStatus(int status)
{
    setRule([status](const Request&) { return Reply { status, {}, {}, false }; });
}

void TestHttpServer::setRule(std::function<Reply(const Request&)> rule)
{
    QMutexLocker lock(&m_mutex);
    m_rule = std::move(rule);
}

TestHttpServer::Reply TestHttpServer::replyFor(const Request& request)
{
    std::function<Reply(const Request&)> rule;
    {
        // Copied under the lock and called outside it, so a rule may itself call requests()
        // without deadlock.
        QMutexLocker lock(&m_mutex);
        rule = m_rule;
    }
    return rule ? rule(request) : Reply {};
}

void TestHttpServer::record(const Request& request)
{
    QMutexLocker lock(&m_mutex);
    m_requests << request;
    m_arrived.wakeAll();
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

bool TestHttpServer::waitForRequests(int count, int timeoutMs) const
{
    // One deadline for the whole wait, so requests that arrive but are too few do not extend it.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (m_requests.size() < count) {
        // A request may arrive just as time runs out, so the count is read once more.
        if (!m_arrived.wait(&m_mutex, deadline))
            return m_requests.size() >= count;
    }
    return true;
}

} // namespace zembra::test
