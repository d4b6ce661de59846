#include "BenchCommon.h"

#include "engine/SafeFileWriter.h"
#include "platform/FileSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// zembra-bench conflict [EDITS]
//
// Reliability run of the conflict-checked note writer against another editor. A second process (this program
// re-run with "conflict --editor DIR") saves the note every 1-5 ms with one more line, alternating an in-place
// save (truncate and write through the descriptor it read from) and a save through a new file exchanged over
// the note with renameat2(RENAME_EXCHANGE). Meanwhile this process runs read-edit-write cycles, redoing the edit
// once on a conflict. At the end every line reported as saved by either side must be in the note, unless a
// race the editor recorded explains its loss.

namespace zembra::bench {

namespace {

const QString kNote = QStringLiteral("Bench.md");
const QString kStop = QStringLiteral("stop");
const QString kEditorLog = QStringLiteral("editor.log");

QByteArray nameOf(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray readAllFd(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

QSet<QByteArray> linesOf(const QByteArray& bytes)
{
    QSet<QByteArray> lines;
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.isEmpty())
            lines.insert(line);
    }
    return lines;
}

// The other editor. Writes to editor.log one line per event:
//   "saved <line>"  a save of that line that went into the note
//   "race <line>"   a line the editor's save lost (its own, or one it displaced from the note)
//   "races <n>"     at the end, the number of races seen
int runEditor(const QString& dir)
{
    const QString note = dir + QLatin1Char('/') + kNote;
    const QString stop = dir + QLatin1Char('/') + kStop;
    QFile log(dir + QLatin1Char('/') + kEditorLog);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    QRandomGenerator random(quint32(::getpid()));
    int races = 0;
    for (int k = 1; !QFile::exists(stop); ++k) {
        ::usleep(useconds_t(1000 + random.bounded(4001)));
        const QByteArray line = "- [ ] editor " + QByteArray::number(k);
        if (k % 2 == 1) {
            // In place: read, truncate and write through one descriptor.
            const int fd = ::open(nameOf(note).constData(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                continue;
            const QByteArray read = readAllFd(fd);
            const QByteArray next = read + line + '\n';
            bool ok = ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && FileSave::writeAll(fd, next) == 0;
            struct stat mine {
            }, current {};
            // Compared while the descriptor is still open: once closed, a displaced file that was unlinked is
            // freed, and a new file put at the note could get its inode number.
            ::fstat(fd, &mine);
            const bool moved = ::stat(nameOf(note).constData(), &current) != 0 || current.st_ino != mine.st_ino
                || current.st_dev != mine.st_dev;
            ::close(fd);
            if (!ok)
                continue;
            // A writer that exchanged the note meanwhile left this descriptor on a displaced file. Whatever
            // that file held and the note lacks is lost by this save: the truncation wiped it, and a writer
            // reading in the gap between truncate and write saw an empty or partial note.
            if (moved) {
                ++races;
                QFile now(note);
                const QSet<QByteArray> kept
                    = now.open(QIODevice::ReadOnly) ? linesOf(now.readAll()) : QSet<QByteArray>();
                for (const QByteArray& lost : linesOf(next)) {
                    if (!kept.contains(lost))
                        log.write("race " + lost + '\n');
                }
                log.flush();
                continue;
            }
            log.write("saved " + line + '\n');
        } else {
            // A new file exchanged over the note; the displaced file must be the one that was read.
            QFile in(note);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            const QByteArray read = in.readAll();
            in.close();
            const QByteArray next = read + line + '\n';
            const QString fresh = dir + QStringLiteral("/.Bench.md.editor-") + QString::number(k);
            QFile out(fresh);
            if (!out.open(QIODevice::WriteOnly) || out.write(next) != next.size()) {
                QFile::remove(fresh);
                continue;
            }
            out.close();
            if (::renameat2(AT_FDCWD, nameOf(fresh).constData(), AT_FDCWD, nameOf(note).constData(), RENAME_EXCHANGE)
                != 0) {
                QFile::remove(fresh);
                continue;
            }
            QFile displacedFile(fresh);
            const QByteArray displaced
                = displacedFile.open(QIODevice::ReadOnly) ? displacedFile.readAll() : QByteArray();
            displacedFile.close();
            QFile::remove(fresh);
            if (displaced != read) {
                ++races;
                const QSet<QByteArray> kept = linesOf(next);
                for (const QByteArray& lost : linesOf(displaced)) {
                    if (!kept.contains(lost))
                        log.write("race " + lost + '\n');
                }
            }
            log.write("saved " + line + '\n');
        }
        log.flush();
    }
    log.write("races " + QByteArray::number(races) + '\n');
    log.close();
    return 0;
}

} // namespace

int benchConflict(const QStringList& args)
{
    if (args.size() == 2 && args[0] == QLatin1String("--editor"))
        return runEditor(args[1]);

    const int edits = args.isEmpty() ? 1000 : args[0].toInt();
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zembra-bench-conflict-XXXXXX"));
    if (!dir.isValid() || edits <= 0) {
        QTextStream(stderr) << "zembra-bench conflict: cannot set up the run\n";
        return 2;
    }
    const QString note = dir.filePath(kNote);
    {
        QFile file(note);
        if (!file.open(QIODevice::WriteOnly) || file.write("# Bench\n") != 8)
            return 2;
    }
    const QUrl url = QUrl::fromLocalFile(note);
    const QUrl vaultFolder = QUrl::fromLocalFile(dir.path());

    QProcess editor;
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("conflict"), QStringLiteral("--editor"), dir.path() });
    if (!editor.waitForStarted()) {
        QTextStream(stderr) << "zembra-bench conflict: cannot start the editor process\n";
        return 2;
    }

    int ok = 0, failed = 0, conflicts = 0;
    QList<QByteArray> saved;
    QRandomGenerator random(12345);
    for (int n = 1; n <= edits; ++n) {
        const QByteArray line = "- [ ] bench " + QByteArray::number(n);
        auto edit = [&](const QString& text) { return text + QString::fromUtf8(line) + QLatin1Char('\n'); };
        auto snapshot = SafeFileWriter::read(url);
        if (!snapshot) {
            ++failed;
            continue;
        }
        auto result = SafeFileWriter::write(edit(snapshot->content), url, *snapshot, vaultFolder);
        if (!result && result.error().isConflict()) {
            ++conflicts;
            // Redo the edit once on the text the conflict carries.
            const SafeFileWriter::Snapshot fresh = result.error().conflict().snapshot();
            result = SafeFileWriter::write(edit(fresh.content), url, fresh, vaultFolder);
            if (!result && result.error().isConflict())
                ++conflicts;
        }
        if (result) {
            ++ok;
            saved << line;
        } else {
            ++failed;
        }
        // Spread the cycles over the editor's saves.
        ::usleep(useconds_t(random.bounded(1500)));
    }

    QFile stop(dir.filePath(kStop));
    stop.open(QIODevice::WriteOnly);
    stop.close();
    if (!editor.waitForFinished(30000) || editor.exitCode() != 0) {
        QTextStream(stderr) << "zembra-bench conflict: the editor process failed\n";
        return 2;
    }

    QFile finalFile(note);
    const QSet<QByteArray> present
        = finalFile.open(QIODevice::ReadOnly) ? linesOf(finalFile.readAll()) : QSet<QByteArray>();
    QFile editorLog(dir.filePath(kEditorLog));
    QList<QByteArray> editorSaved;
    QSet<QByteArray> explained;
    int editorRaces = 0;
    if (editorLog.open(QIODevice::ReadOnly)) {
        for (const QByteArray& entry : editorLog.readAll().split('\n')) {
            if (entry.startsWith("saved "))
                editorSaved << entry.mid(6);
            else if (entry.startsWith("race "))
                explained.insert(entry.mid(5));
            else if (entry.startsWith("races "))
                editorRaces = entry.mid(6).toInt();
        }
    }
    int lostEdits = 0, lostExternal = 0;
    for (const QByteArray& line : saved) {
        if (!present.contains(line) && !explained.contains(line))
            ++lostEdits;
    }
    for (const QByteArray& line : editorSaved) {
        if (!present.contains(line) && !explained.contains(line))
            ++lostExternal;
    }
    int tempFiles = 0;
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
        if (name.contains(QStringLiteral(".zmb-")))
            ++tempFiles;
    }

    QTextStream(stdout) << "edits=" << edits << " ok=" << ok << " failed=" << failed << " conflicts=" << conflicts
                        << " editor_races=" << editorRaces << " lost_external=" << lostExternal
                        << " lost_edits=" << lostEdits << " temp_files=" << tempFiles << '\n';
    if (lostEdits == 0 && lostExternal == 0 && tempFiles == 0)
        return 0;
    // Kept for a look at what went wrong.
    dir.setAutoRemove(false);
    QTextStream(stderr) << "zembra-bench conflict: the run's folder is kept at " << dir.path() << '\n';
    return 1;
}

} // namespace zembra::bench
