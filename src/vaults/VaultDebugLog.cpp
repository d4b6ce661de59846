/*
 * Appends a line to a private log under a process-wide lock. The checks run on the opened
 * descriptor and not on the path, so the file checked is the file written.
 */
#include "vaults/VaultDebugLog.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

QString VaultDebugLog::defaultPath()
{
    return AppPaths::stateDir() + QStringLiteral("/vault-manager.log");
}

bool VaultDebugLog::append(const QString& path, const QByteArray& line, qint64 maxBytes)
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);

    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return false;
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    // O_NONBLOCK makes opening a FIFO without a reader fail at once instead of hanging the caller.
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || st.st_nlink != 1)
        return false;
    if ((st.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0)
        return false;
    // With a cap of 1048576, a file of 1048500 bytes and a line of 100 would reach 1048600, so the
    // file is emptied first.
    if (st.st_size + line.size() > maxBytes && ::ftruncate(fd, 0) != 0)
        return false;
    qsizetype written = 0;
    // write() may take fewer bytes than asked, so the loop resumes after those already written.
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace zembra
