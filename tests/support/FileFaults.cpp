/*
 * Lets tests provoke failed writes and run code without root's rights. FileSizeLimit changes the
 * process's limit for a scope, while runAsNormalUser() combines the user lookups, a forked child
 * and readToEnd() to bring the child's answer back.
 */
#include "support/FileFaults.h"

#include "platform/FileSave.h"

#include <QDir>

#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zembra::test {

namespace {
constexpr unsigned kFallbackNobody = 65534;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    // Ignored before the limit drops, because the signal's default action would end the process.
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = m_saved;
    // Only the soft limit is lowered; without root, a lowered hard limit could not be raised
    // again.
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
}

QByteArray readToEnd(int fd, qsizetype chunk)
{
    QByteArray bytes;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error both return the bytes gathered so far.
        if (n <= 0)
            return bytes;
        bytes.append(buffer.constData(), n);
    }
}

bool isRoot()
{
    return ::geteuid() == 0;
}

unsigned normalUserId()
{
    const struct passwd* user = ::getpwnam("nobody");
    return user ? user->pw_uid : kFallbackNobody;
}

unsigned normalGroupId()
{
    const struct passwd* user = ::getpwnam("nobody");
    return user ? user->pw_gid : kFallbackNobody;
}

QByteArray runAsNormalUser(const std::function<QByteArray()>& body)
{
    if (!isRoot())
        return body();
    const uid_t uid = normalUserId();
    const gid_t gid = normalGroupId();
    int fds[2];
    if (::pipe(fds) != 0)
        return "cannot make a pipe";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "cannot fork";
    }
    if (child == 0) {
        ::close(fds[0]);
        QByteArray out;
        // Groups and gid go first, since after setuid() the right to change them is gone.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0)
            out = "cannot drop to nobody";
        else
            out = body();
        FileSave::writeAll(fds[1], out);
        ::_exit(0);
    }
    ::close(fds[1]);
    // Read before waiting: a child with more output than the pipe holds would block in its write
    // and never exit. The parent's write end is already closed, or the end would never come.
    const QByteArray out = readToEnd(fds[0]);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child running as nobody failed: " + out;
    return out;
}

QStringList temporaryFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".zmb-"));
}

} // namespace zembra::test
