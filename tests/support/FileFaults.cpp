#include "support/FileFaults.h"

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
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = m_saved;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_handler);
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
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() == 0)
            out = "cannot drop to nobody";
        else
            out = body();
        const char* data = out.constData();
        qsizetype left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(fds[1], data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data += n;
            left -= n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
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
