/*
 * Writes a record of a fatal signal into a file prepared beforehand, and in a later run turns that
 * file into a stored report and then into JSON. install() fills the process-wide g_handler,
 * crashSignalHandler() reads it, and a later sweepEarlierRuns() moves the record to the reports
 * folder, where report() hands it to parseReport(). The flock on a run file separates live runs
 * from ended ones, because the kernel drops it when the process dies. The handler's text format
 * and parseReport() must change together.
 */
#include "telemetry/CrashStore.h"

#include "platform/NoteReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

namespace {

// Opens every record; parseReport() refuses text that does not start with exactly these bytes.
constexpr char kHeader[] = "ZEMBRA-CRASH 1\n";
constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr int kSignalCount = int(sizeof(kSignals) / sizeof(kSignals[0]));
constexpr int kMaxFrames = 128;
constexpr size_t kAltStackSize = 256 * 1024;
constexpr qint64 kMaxReportBytes = 4 * 1024 * 1024;
const QString kRunSuffix = QStringLiteral(".run");
const QString kReportSuffix = QStringLiteral(".crash");

// Everything the handler touches, prepared at install. Plain data: the handler must not allocate or lock.
struct HandlerState {
    // -1 means there is no run file to write to: the handler then skips the record and goes
    // straight to the default action.
    int fd = -1;
    char* userInfo = nullptr; // "user_info {...}\n"
    size_t userInfoLength = 0;
    // Entry i belongs to kSignals[i]; install() fills it and uninstall() restores from it by the
    // same index.
    struct sigaction previous[kSignalCount] { };
    stack_t previousStack {};
    void* stack = nullptr;
    // The first thread to change this from 0 to 1 writes the record; install() sets it back to 0.
    std::atomic<int> entered { 0 };
};
HandlerState g_handler;
// The store that holds the handlers, or null. install() uses it to refuse a second holder, and the
// exit hook uses it to find the store to uninstall.
std::atomic<CrashStore*> g_owner { nullptr };
std::atomic<bool> g_exitHookRegistered { false };

// -- async-signal-safe helpers --------------------------------------------------------------------------

void writeAll(int fd, const char* data, size_t length)
{
    // write() may take less than it was given: if 4 of 10 bytes go out, the next round starts at
    // byte 4 with 6 left. An interrupted call is repeated; any other error ends the output, as a
    // handler has nobody to report it to.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        length -= size_t(n);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

void writeDecimal(int fd, long long value)
{
    // Digits are filled in from the end, so 42 stores '2' and then '4' before it. The longest
    // value takes 19 digits and a sign, which fits in 24 bytes.
    char buffer[24];
    char* end = buffer + sizeof(buffer);
    char* p = end;
    const bool negative = value < 0;
    // Negated as unsigned, because the smallest long long has no positive counterpart and negating
    // it as signed would overflow. For -5 this gives 5.
    unsigned long long magnitude
        = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // The body runs at least once, so zero is written as "0".
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    writeAll(fd, p, size_t(end - p));
}

void writeHex(int fd, uintptr_t value)
{
    // Room for "0x" and two digits per byte: 18 characters with 8-byte pointers.
    char buffer[2 + 2 * sizeof(uintptr_t)];
    char* end = buffer + sizeof(buffer);
    char* p = end;
    do {
        *--p = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    *--p = 'x';
    *--p = '0';
    writeAll(fd, p, size_t(end - p));
}

void copyFile(int fd, const char* path)
{
    // Read in pieces until the end, since files under /proc do not tell their size in advance. If
    // the file cannot be opened, nothing is added and the record simply ends there.
    const int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(source, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(fd, buffer, size_t(n));
    }
    ::close(source);
}

void crashSignalHandler(int signal, siginfo_t*, void*)
{
    const int savedErrno = errno;
    // The exchange picks one writer, so two threads crashing together cannot mix their lines in
    // the file. A different handled signal raised by the handler itself also lands in the else
    // branch, as the handler's signal mask is empty.
    if (g_handler.entered.exchange(1) == 0) {
        const int fd = g_handler.fd;
        if (fd >= 0) {
            writeText(fd, kHeader);
            writeAll(fd, g_handler.userInfo, g_handler.userInfoLength);
            writeText(fd, "signal ");
            writeDecimal(fd, signal);
            struct timespec now { };
            ::clock_gettime(CLOCK_REALTIME, &now);
            writeText(fd, "\ntime ");
            writeDecimal(fd, now.tv_sec);
            writeText(fd, "\nframes\n");
            // The array lives on the handler's stack because allocating is not allowed here. Calls
            // deeper than kMaxFrames are cut off, and the first entries belong to this handler
            // rather than to the crashed code.
            void* frames[kMaxFrames];
            const int count = ::backtrace(frames, kMaxFrames);
            for (int i = 0; i < count; ++i) {
                writeHex(fd, reinterpret_cast<uintptr_t>(frames[i]));
                writeText(fd, "\n");
            }
            // The kernel's list of mappings names each frame's module by its real path. (Symbol lookups would
            // name the program by argv[0], a piece of the command line.)
            writeText(fd, "maps\n");
            copyFile(fd, "/proc/self/maps");
            ::fsync(fd);
        }
    } else {
        // Another thread is writing the record; give it time, then go down with this signal.
        for (int i = 0; i < 50; ++i) {
            // 50 pauses of 100 ms give the writing thread about 5 seconds.
            struct timespec pause {
                0, 100 * 1000 * 1000
            };
            ::nanosleep(&pause, nullptr);
        }
    }
    // The default action is set, not the one saved in g_handler.previous, so handlers installed
    // before this store do not run after a crash.
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    errno = savedErrno;
    // Blocked while this handler runs: delivered with the default action as soon as it returns. A fault
    // also happens again when the faulting instruction runs once more.
    ::raise(signal);
}

void removeRunFileAtExit()
{
    // Runs on a normal exit but not on death by a signal, which is why a crash record outlives its
    // process. The owner is null when the store has already been uninstalled.
    if (CrashStore* owner = g_owner.load())
        owner->uninstall();
}

// -- files ----------------------------------------------------------------------------------------------

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    // Inode numbers are unique only within one device, so both have to match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<qint64> identifierOf(const QString& fileName)
{
    // "1200.crash" gives 1200; "abc.crash", "0.crash" and "-5.crash" give none, so stray files in
    // the folder are not listed as reports.
    if (!fileName.endsWith(kReportSuffix))
        return std::nullopt;
    bool ok = false;
    const qint64 id = fileName.chopped(kReportSuffix.size()).toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

// One executable mapping of /proc/self/maps: "start-end perms offset dev inode path".
struct Mapping {
    quint64 start = 0;
    // Exclusive: an address equal to `end` is outside the mapping.
    quint64 end = 0;
    quint64 fileOffset = 0;
    QString path;
};

std::optional<Mapping> parseMapping(const QByteArray& line)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    // Keeps only executable mappings backed by a path. Anonymous memory has no sixth field, and
    // entries such as [stack] do not start with a slash.
    if (fields.size() < 6 || !fields.at(1).contains('x') || !fields.at(5).startsWith('/'))
        return std::nullopt;
    const QList<QByteArray> range = fields.at(0).split('-');
    bool okStart = false, okEnd = false, okOffset = false;
    Mapping mapping;
    // value() gives an empty array when the range has no '-', and that fails to convert, so a
    // malformed line is rejected below instead of being read out of bounds.
    mapping.start = range.value(0).toULongLong(&okStart, 16);
    mapping.end = range.value(1).toULongLong(&okEnd, 16);
    mapping.fileOffset = fields.at(2).toULongLong(&okOffset, 16);
    if (!okStart || !okEnd || !okOffset)
        return std::nullopt;
    // The path is the rest of the line after the inode, spaces included.
    qsizetype at = 0;
    // Steps over range, permissions, offset, device and inode in the raw line. The simplified copy
    // is no use here, as it would shrink double spaces inside a path to one.
    for (int field = 0; field < 5; ++field) {
        while (at < line.size() && line.at(at) == ' ')
            ++at;
        while (at < line.size() && line.at(at) != ' ')
            ++at;
    }
    mapping.path = QString::fromUtf8(line.mid(at).trimmed());
    return mapping;
}

QString hex(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

} // namespace

CrashStore::CrashStore(QString folder)
    : m_folder(std::move(folder))
{
}

CrashStore::~CrashStore()
{
    uninstall();
}

QString CrashStore::runsFolder() const
{
    return m_folder + QStringLiteral("/Runs");
}
QString CrashStore::reportsFolder() const
{
    return m_folder + QStringLiteral("/Reports");
}

Expected<void, QString> CrashStore::install(const QJsonObject& userInfo, Options options)
{
    // A repeated call changes nothing: its user info and options are ignored.
    if (isInstalled())
        return {};
    // Signal handlers belong to the whole process, so one store at a time may hold them. A store
    // without handlers can exist beside it.
    if (options.signalHandlers && g_owner.load() != nullptr)
        return unexpected(QStringLiteral("Crash capture is already installed in this process."));
    if (!QDir().mkpath(runsFolder()) || !QDir().mkpath(reportsFolder()))
        return unexpected(QStringLiteral("The crash folder cannot be created."));

    // Made under a hidden name and locked before it gets the name other launches look at, so no launch ever
    // takes it for the empty file of a finished run.
    const QString name = QStringLiteral("%1-%2")
                             .arg(::getpid())
                             .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    // The sweep looks for "*.run", which this name does not match. The random part of the name
    // matters because process ids are reused.
    const QString hidden = runsFolder() + QStringLiteral("/.") + name + QStringLiteral(".tmp");
    const QString path = runsFolder() + u'/' + name + kRunSuffix;
    // O_EXCL makes an existing file an error instead of reusing it, and mode 0600 keeps the record
    // readable by its owner only.
    const int fd = ::open(encoded(hidden).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return unexpected(
            QStringLiteral("The run file cannot be created: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // The lock belongs to the open file and not to its name, so it survives the rename.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(encoded(hidden).constData(), encoded(path).constData()) != 0) {
        // Taken before unlink() and close(), which may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(encoded(hidden).constData());
        ::close(fd);
        return unexpected(QStringLiteral("The run file cannot be locked: %1").arg(reason));
    }
    // From here on isInstalled() is true. The path has to be set before the sweep, which uses it
    // to pass over this process's own file.
    m_runFd = fd;
    m_runPath = path;

    sweepEarlierRuns(true);

    if (!options.signalHandlers)
        return {};

    // Everything the handler needs, made now: the user info line, the alternate stack, and one backtrace so
    // that the unwinder is loaded (its first call may allocate).
    const QByteArray line
        = QByteArrayLiteral("user_info ") + QJsonDocument(userInfo).toJson(QJsonDocument::Compact) + '\n';
    // A plain malloc'ed copy that outlives `line`, for the handler to read through a raw pointer;
    // uninstall() frees it. Compact JSON contains no line breaks, so the user info stays on the
    // single line parseReport() expects.
    g_handler.userInfo = static_cast<char*>(std::malloc(size_t(line.size())));
    if (!g_handler.userInfo)
        return unexpected(QStringLiteral("Out of memory."));
    std::memcpy(g_handler.userInfo, line.constData(), size_t(line.size()));
    g_handler.userInfoLength = size_t(line.size());
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // Failing to get this stack is not an error. The handler then runs on the crashing thread's
    // normal stack, which works for crashes other than a stack overflow.
    void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack != MAP_FAILED) {
        stack_t alternate {};
        alternate.ss_sp = stack;
        alternate.ss_size = kAltStackSize;
        if (::sigaltstack(&alternate, &g_handler.previousStack) == 0)
            g_handler.stack = stack;
        else
            ::munmap(stack, kAltStackSize);
    }

    // Set before the loop below, because a signal can arrive as soon as the first sigaction()
    // returns.
    g_handler.fd = fd;
    g_handler.entered.store(0);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action { };
        action.sa_sigaction = crashSignalHandler;
        // SA_ONSTACK moves the handler to the alternate stack where the thread has one.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(kSignals[i], &action, &g_handler.previous[i]);
    }
    m_ownsHandlers = true;
    g_owner.store(this);
    // atexit() registrations cannot be withdrawn, so this happens once per process. After an
    // uninstall and a new install the same hook still works, as it looks up g_owner when it runs.
    if (!g_exitHookRegistered.exchange(true))
        std::atexit(removeRunFileAtExit);
    return {};
}

void CrashStore::uninstall()
{
    if (m_ownsHandlers) {
        // The earlier handlers go back first, so that no new signal enters crashSignalHandler()
        // while the state it reads is taken apart.
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &g_handler.previous[i], nullptr);
        g_handler.fd = -1;
        if (g_handler.stack) {
            // The alternate stack is a per-thread setting. When another thread uninstalls, the
            // check fails and the memory stays mapped, because the installing thread would
            // otherwise keep pointing at a stack that is gone.
            stack_t current {};
            if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == g_handler.stack) {
                ::sigaltstack(&g_handler.previousStack, nullptr);
                ::munmap(g_handler.stack, kAltStackSize);
            }
            g_handler.stack = nullptr;
        }
        std::free(g_handler.userInfo);
        g_handler.userInfo = nullptr;
        g_handler.userInfoLength = 0;
        m_ownsHandlers = false;
        g_owner.store(nullptr);
    }
    // Also reached for a store installed without handlers. The name is removed before the close
    // releases the lock, so another launch cannot find this file unlocked.
    if (m_runFd >= 0) {
        ::unlink(encoded(m_runPath).constData());
        ::close(m_runFd);
        m_runFd = -1;
    }
}

void CrashStore::sweepEarlierRuns(bool keepCrashes)
{
    const QStringList names = QDir(runsFolder()).entryList({ QStringLiteral("*") + kRunSuffix }, QDir::Files);
    for (const QString& name : names) {
        const QString path = runsFolder() + u'/' + name;
        if (path == m_runPath)
            continue;
        const QByteArray native = encoded(path);
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps open() from hanging on a FIFO
        // with a matching name; S_ISREG then turns away whatever is not a regular file.
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // Another launch may sweep the same folder between open() and flock(). The lock could then
        // be on a file whose name is gone or leads elsewhere, so the two are compared before
        // anything is unlinked.
        struct stat opened { };
        struct stat named { };
        // Locked: the run is still going. Otherwise make sure the name still leads to the file locked here.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)
            || ::lstat(native.constData(), &named) != 0 || !sameFile(opened, named)) {
            ::close(fd);
            continue;
        }
        // Nothing was written, so that run ended without a crash record.
        if (opened.st_size == 0) {
            ::unlink(native.constData());
        } else if (keepCrashes) {
            // The report takes an unused identifier that sorts after the earlier ones.
            qint64 id = QDateTime::currentMSecsSinceEpoch() * 1000;
            // Identifiers are milliseconds times 1000, which leaves 1000 per millisecond: time
            // 5000 tries 5000000 to 5000999, and time 5001 starts just after.
            for (int attempt = 0; attempt < 1000; ++attempt, ++id) {
                const QByteArray target = encoded(reportsFolder() + u'/' + QString::number(id) + kReportSuffix);
                // link() fails with EEXIST where rename() would replace the target, so two
                // launches cannot overwrite each other's report. After any other error, or with no
                // free identifier, the run file stays for a later install.
                if (::link(native.constData(), target.constData()) == 0) {
                    ::unlink(native.constData());
                    break;
                }
                if (errno != EEXIST)
                    break;
            }
        }
        ::close(fd);
    }
}

void CrashStore::cleanUpOrphanedRuns()
{
    // Leaves non-empty run files alone; only the sweep in install() turns those into reports.
    sweepEarlierRuns(false);
}

QList<qint64> CrashStore::reportIdentifiers() const
{
    QList<qint64> ids;
    for (const QString& name : QDir(reportsFolder()).entryList({ QStringLiteral("*") + kReportSuffix }, QDir::Files)) {
        if (const auto id = identifierOf(name))
            ids << *id;
    }
    // Sorted as numbers, since by name 1000 would come before 999. CrashReporter::install() relies
    // on this order to drop the oldest reports.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<QJsonObject> CrashStore::report(qint64 identifier) const
{
    const QString path = reportsFolder() + u'/' + QString::number(identifier) + kReportSuffix;
    NoteText info;
    const auto bytes = NoteReader::readBytes(path, &info);
    // A file of exactly 4 MiB is still parsed; a larger one gives none.
    if (!bytes || bytes->size() > kMaxReportBytes)
        return std::nullopt;
    return parseReport(*bytes);
}

bool CrashStore::removeReport(qint64 identifier)
{
    return QFile::remove(reportsFolder() + u'/' + QString::number(identifier) + kReportSuffix);
}

void CrashStore::removeAllReports()
{
    for (qint64 id : reportIdentifiers())
        removeReport(id);
}

std::optional<QJsonObject> CrashStore::parseReport(const QByteArray& text)
{
    // sizeof counts the terminating zero: 16 bytes for the 15 characters of the header.
    const QByteArray header(kHeader, sizeof(kHeader) - 1);
    if (!text.startsWith(header))
        return std::nullopt;
    QJsonObject report;
    QList<quint64> addresses;
    QList<Mapping> mappings;
    // Moves only forward, from fields to frames to maps. A record cut short by a failed write
    // therefore still gives the parts that were written.
    enum class Section { Fields, Frames, Maps } section = Section::Fields;
    for (const QByteArray& line : text.mid(header.size()).split('\n')) {
        if (line.isEmpty())
            continue;
        if (section == Section::Maps) {
            if (const auto mapping = parseMapping(line))
                mappings << *mapping;
        } else if (line == "maps") {
            section = Section::Maps;
        } else if (section == Section::Frames) {
            bool ok = false;
            // "0x1f" gives 31; a line without the prefix or with other characters is skipped.
            const quint64 address = line.startsWith("0x") ? line.mid(2).toULongLong(&ok, 16) : 0;
            if (ok)
                addresses << address;
        } else if (line == "frames") {
            section = Section::Frames;
        } else if (line.startsWith("user_info ")) {
            // 10 is the length of "user_info ", just as 7 and 5 below skip "signal " and "time ".
            const QJsonDocument info = QJsonDocument::fromJson(line.mid(10));
            if (info.isObject())
                report.insert(QStringLiteral("user_info"), info.object());
        } else if (line.startsWith("signal ")) {
            const int signal = line.mid(7).toInt();
            report.insert(QStringLiteral("signal"), signal);
            report.insert(QStringLiteral("signal_name"), signalName(signal));
        } else if (line.startsWith("time ")) {
            bool ok = false;
            const qint64 seconds = line.mid(5).toLongLong(&ok);
            if (ok)
                report.insert(
                    QStringLiteral("time"), QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate));
        }
    }
    // Each frame as its module and the offset into that module's file, so it can be symbolised elsewhere.
    QJsonArray frames;
    // An address outside every mapping keeps only its "address", so the number and order of the
    // frames do not change.
    for (quint64 address : addresses) {
        QJsonObject frame { { QStringLiteral("address"), hex(address) } };
        for (const Mapping& mapping : mappings) {
            if (address >= mapping.start && address < mapping.end) {
                frame.insert(QStringLiteral("module"), mapping.path);
                // With start 0x7000, file offset 0x2000 and address 0x7234, the result is 0x234 +
                // 0x2000 = 0x2234. It does not depend on where the module was loaded in that run.
                frame.insert(QStringLiteral("offset"), hex(address - mapping.start + mapping.fileOffset));
                break;
            }
        }
        frames.append(frame);
    }
    report.insert(QStringLiteral("frames"), frames);
    return report;
}

} // namespace zembra
