#include "index/NoteScan.h"

#include "engine/TaskParser.h"
#include "platform/Concurrency.h"
#include "platform/NoteReader.h"

#include <QCryptographicHash>
#include <QFile>

#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <time.h>

namespace zembra::NoteScan {

namespace {

bool hasMarkdownExtension(const char* name, size_t length)
{
    return length >= 3 && name[length - 3] == '.' && (name[length - 2] | 0x20) == 'm'
        && (name[length - 1] | 0x20) == 'd';
}

// Whether a note's bytes can hold a task at all: a checkbox needs "[", a #todo line "#todo". Notes
// without either are not decoded.
bool mayHoldTasks(const QByteArray& bytes, const ParserSettings& settings)
{
    if (bytes.contains('['))
        return true;
    return settings.includeTodoTaggedLines && bytes.contains("#todo");
}

} // namespace

QByteArray parserDigest(const ParserSettings& settings)
{
    QByteArray text = "alternateBullets=" + QByteArray::number(int(settings.allowAlternateBullets))
        + ";todoLines=" + QByteArray::number(int(settings.includeTodoTaggedLines)) + ";filter=";
    if (settings.globalFilterTag)
        text += '#' + settings.globalFilterTag->toUtf8();
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

TaskBlockPtr parseNote(
    const QString& path, const QUrl& url, const ParserSettings& settings, std::optional<NoteStamp>* stamp)
{
    NoteText info;
    auto bytes = NoteReader::readBytes(path, stamp ? &info : nullptr);
    if (bytes && stamp)
        *stamp = NoteStamp { info.size, info.modifiedNs, info.inode };
    if (!bytes || !mayHoldTasks(*bytes, settings))
        return nullptr;
    auto text = NoteReader::decode(*bytes);
    const QString content = text ? std::move(*text) : QString::fromLatin1(*bytes);
    TaskBlockPtr block = TaskParser::parseBlock(content, url, settings);
    if (block->isEmpty())
        return nullptr;
    return block;
}

namespace {

// Notes handed out to a thread at a time: small enough that a folder of many notes is parsed on every core,
// large enough that the queue's lock is rarely taken.
constexpr size_t kNotesPerBatch = 8;

// The initial scan: the folders are listed by several threads at once; a listed folder's subfolders are queued
// before its notes are read, and its notes are queued in small batches that any thread parses. The same notes
// as noteFilesBelow: ".md" in any letter case, hidden entries skipped with all below them, links to folders
// never entered, links to files read as notes.
struct ParallelScan {
    const ParserSettings& settings;
    const std::atomic<bool>& alive;
    const KnownNotes* known = nullptr; // only when read with the same settings
    std::vector<std::pair<QByteArray, NoteStamp>> stamps;
    std::vector<QByteArray> unchanged;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<QByteArray> folders; // absolute, encoded; listed before any queued note is parsed
    std::vector<std::vector<QByteArray>> batches; // notes to read and parse
    int busy = 0;
    std::vector<std::pair<QUrl, TaskBlockPtr>> found;
    int notes = 0;

    explicit ParallelScan(const ParserSettings& settings, const std::atomic<bool>& alive, QByteArray root)
        : settings(settings)
        , alive(alive)
    {
        folders.push_back(std::move(root));
    }

    // One worker per thread, the calling thread included; each works until the whole walk is over.
    void run(int threads)
    {
        parallelFor(threads, [this](qsizetype) { work(); }, { .threads = threads });
    }

    void work()
    {
        std::vector<std::pair<QUrl, TaskBlockPtr>> mine;
        std::vector<std::pair<QByteArray, NoteStamp>> myStamps;
        std::vector<QByteArray> myUnchanged;
        int myNotes = 0;
        std::vector<QByteArray> subfolders;
        std::vector<QByteArray> files;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return !folders.empty() || !batches.empty() || busy == 0; });
            if (!folders.empty()) {
                const QByteArray folder = std::move(folders.back());
                folders.pop_back();
                ++busy;
                lock.unlock();
                subfolders.clear();
                files.clear();
                if (alive)
                    list(folder, subfolders, files);
                myNotes += int(files.size());
                lock.lock();
                --busy;
                for (QByteArray& sub : subfolders)
                    folders.push_back(std::move(sub));
                for (size_t at = 0; at < files.size(); at += kNotesPerBatch) {
                    const size_t end = std::min(files.size(), at + kNotesPerBatch);
                    batches.emplace_back(
                        std::make_move_iterator(files.begin() + qsizetype(at)), std::make_move_iterator(files.begin() + qsizetype(end)));
                }
                wake.notify_all();
            } else if (!batches.empty()) {
                const std::vector<QByteArray> batch = std::move(batches.back());
                batches.pop_back();
                ++busy;
                lock.unlock();
                for (const QByteArray& path : batch) {
                    if (!alive)
                        break;
                    parse(path, mine, myStamps, myUnchanged);
                }
                lock.lock();
                --busy;
                if (busy == 0)
                    wake.notify_all();
            } else {
                break; // nothing queued and nobody listing: the walk is over
            }
        }
        found.insert(found.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
        stamps.insert(stamps.end(), std::make_move_iterator(myStamps.begin()), std::make_move_iterator(myStamps.end()));
        unchanged.insert(
            unchanged.end(), std::make_move_iterator(myUnchanged.begin()), std::make_move_iterator(myUnchanged.end()));
        notes += myNotes;
    }

    // The folder's subfolders and notes.
    static void list(const QByteArray& folder, std::vector<QByteArray>& subfolders, std::vector<QByteArray>& files)
    {
        DIR* dir = ::opendir(folder.constData());
        if (!dir)
            return; // unreadable subfolders are passed over
        while (const dirent* d = ::readdir(dir)) {
            if (d->d_name[0] == '.')
                continue; // hidden, "." and ".."
            const size_t length = std::strlen(d->d_name);
            QByteArray path = folder + '/' + QByteArray(d->d_name, qsizetype(length));
            unsigned char type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st { };
                if (::lstat(path.constData(), &st) != 0)
                    continue;
                type = S_ISLNK(st.st_mode) ? DT_LNK
                    : S_ISDIR(st.st_mode)  ? DT_DIR
                    : S_ISREG(st.st_mode)  ? DT_REG
                                           : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                subfolders.push_back(std::move(path));
                continue;
            }
            if (!hasMarkdownExtension(d->d_name, length))
                continue;
            if (type == DT_LNK) {
                struct stat target { };
                if (::stat(path.constData(), &target) != 0 || !S_ISREG(target.st_mode))
                    continue;
            } else if (type != DT_REG) {
                continue;
            }
            files.push_back(std::move(path));
        }
        ::closedir(dir);
    }

    void parse(const QByteArray& path, std::vector<std::pair<QUrl, TaskBlockPtr>>& out,
        std::vector<std::pair<QByteArray, NoteStamp>>& outStamps, std::vector<QByteArray>& outUnchanged) const
    {
        if (known) {
            const auto was = known->stamps.constFind(path);
            struct stat st { };
            if (was != known->stamps.cend() && ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
                const NoteStamp now { qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    quint64(st.st_ino) };
                if (now == *was && now.modifiedNs < known->readStartNs - kStampMarginNs) {
                    outStamps.emplace_back(path, now);
                    outUnchanged.push_back(path);
                    return;
                }
            }
        }
        const QString file = QFile::decodeName(path);
        const QUrl url = QUrl::fromLocalFile(file);
        std::optional<NoteStamp> stamp;
        if (TaskBlockPtr block = parseNote(file, url, settings, &stamp))
            out.emplace_back(url, std::move(block));
        if (stamp)
            outStamps.emplace_back(path, *stamp);
    }
};
} // namespace

Result scan(const QString& root, const ParserSettings& settings, int threads, const std::atomic<bool>& alive,
    const KnownNotes* known)
{
    timespec started { };
    ::clock_gettime(CLOCK_REALTIME, &started);
    ParallelScan walk(settings, alive, QFile::encodeName(root));
    if (known && !known->isEmpty() && known->parserDigest == parserDigest(settings))
        walk.known = known;
    walk.run(std::max(1, threads));
    Result result { std::move(walk.found), walk.notes, {}, std::move(walk.unchanged),
        qint64(started.tv_sec) * 1000000000 + started.tv_nsec };
    result.stamps.reserve(qsizetype(walk.stamps.size()));
    for (auto& [path, stamp] : walk.stamps)
        result.stamps.insert(std::move(path), stamp);
    return result;
}

} // namespace zembra::NoteScan
