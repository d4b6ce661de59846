/*
 * Does the reading, writing and putting back of notes that the edit and move templates build on,
 * and carries out a whole restore for undo and redo. Writes go through writeNote, which runs the
 * test hook, passes the text on with the read it is based on, and counts conflicts. restore reads
 * and checks its notes first, writes them in order against those same reads, and after a failed
 * write hands the earlier notes to putBack. The counter and the hook are shared by the whole
 * process, so one is atomic and the other sits behind a mutex.
 */
#include "state/NoteTransaction.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <atomic>

namespace zembra::NoteTransaction {

namespace {

std::atomic<int> g_conflicts { 0 };

QMutex& hookMutex()
{
    static QMutex mutex;
    return mutex;
}

// The reference may be used only while hookMutex is held, both for copying the hook and for
// replacing it.
std::function<void(const QUrl&)>& beforeWriteHook()
{
    static std::function<void(const QUrl&)> hook;
    return hook;
}

QString fileNameOf(const QUrl& url)
{
    return QFileInfo(url.path()).fileName();
}

} // namespace

Expected<Snapshot, SafeFileWriter::Error> readNote(const QUrl& url)
{
    return SafeFileWriter::read(url);
}

Expected<void, SafeFileWriter::Error> writeNote(
    const QString& text, const QUrl& url, const Snapshot& basis, const QUrl& vaultFolder)
{
    // Copied under the lock but called after it is released, so a hook may call setBeforeWrite
    // itself without a deadlock. It runs before the write's own check, so a change it makes to the
    // note can be met as a conflict.
    std::function<void(const QUrl&)> hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = beforeWriteHook();
    }
    if (hook)
        hook(url);
    Expected<void, SafeFileWriter::Error> written = SafeFileWriter::write(text, url, basis, vaultFolder);
    if (!written && written.error().isConflict())
        ++g_conflicts;
    return written;
}

PutBack putBack(const QUrl& url, const QString& written, const QString& before, const QUrl& vaultFolder)
{
    const Expected<Snapshot, SafeFileWriter::Error> now = readNote(url);
    if (!now)
        return { PutBack::ReadFailed, now.error().description() };
    // Someone changed the note since it was written: it is left as it is.
    if (now->content != written)
        return { PutBack::Changed, {} };
    // Based on the read just made, so a save landing between that read and this write is refused
    // too. It is then reported as WriteFailed, not as Changed.
    const Expected<void, SafeFileWriter::Error> restored = writeNote(before, url, *now, vaultFolder);
    if (!restored)
        return { PutBack::WriteFailed, restored.error().description() };
    return {};
}

QString RestoreError::message(const QString& verb) const
{
    const QString name = fileNameOf(url);
    QString sentence = QStringLiteral("Couldn't ") + verb + QStringLiteral(": ");
    switch (kind) {
    case ReadFailed:
        sentence += QStringLiteral("couldn't read %1.").arg(name);
        break;
    // One is found by the check before writing, the other by the write itself; for the user they
    // are the same event.
    case Changed:
    case Conflict:
        sentence += QStringLiteral("%1 changed outside the app.").arg(name);
        break;
    case WriteFailed:
        sentence += QStringLiteral("couldn't save %1.").arg(name);
        break;
    }
    if (!stayed.isEmpty()) {
        QStringList names;
        for (const QUrl& note : stayed)
            names.append(fileNameOf(note));
        // For "undo" with A.md and B.md left over, this adds "A.md, B.md stayed undone."
        sentence += u' ' + names.join(QStringLiteral(", ")) + QStringLiteral(" stayed ")
            + (verb == QStringLiteral("undo") ? QStringLiteral("undone") : QStringLiteral("redone")) + u'.';
    }
    return sentence;
}

Expected<QList<QString>, RestoreError> restore(const QList<EditSnapshot>& snapshots, const QUrl& vaultFolder)
{
    // Every note is checked before anything is written.
    QList<Snapshot> reads;
    reads.reserve(snapshots.size());
    for (const EditSnapshot& snapshot : snapshots) {
        Expected<Snapshot, SafeFileWriter::Error> current = readNote(snapshot.url);
        // Nothing has been written at this stage, so the list of notes that stayed is empty.
        if (!current)
            return unexpected(RestoreError { RestoreError::ReadFailed, snapshot.url, {} });
        if (current->content != snapshot.expectedContent)
            return unexpected(RestoreError { RestoreError::Changed, snapshot.url, {} });
        // The whole snapshot is kept, not just its text, because the write needs it as its basis.
        // Its index matches the one in `snapshots`.
        reads.append(std::move(current).value());
    }

    for (qsizetype i = 0; i < snapshots.size(); ++i) {
        const Expected<void, SafeFileWriter::Error> written
            = writeNote(snapshots[i].content, snapshots[i].url, reads[i], vaultFolder);
        if (written)
            continue;
        RestoreError error { written.error().isConflict() ? RestoreError::Conflict : RestoreError::WriteFailed,
            snapshots[i].url, {} };
        // The notes written so far go back, each only while it still holds what this restore wrote.
        for (qsizetype j = 0; j < i; ++j) {
            // If the third of three writes fails, i is 2 and notes 0 and 1 are put back. One that
            // cannot be is listed in `stayed`, and the loop goes on with the rest.
            if (!putBack(snapshots[j].url, snapshots[j].content, reads[j].content, vaultFolder))
                error.stayed.append(snapshots[j].url);
        }
        return unexpected(std::move(error));
    }

    // The caller pairs these texts with its snapshots by index to build the opposite step.
    QList<QString> replaced;
    replaced.reserve(reads.size());
    for (const Snapshot& current : reads)
        replaced.append(current.content);
    return replaced;
}

int conflictCount()
{
    return g_conflicts.load();
}

namespace testing {
void setBeforeWrite(std::function<void(const QUrl& url)> hook)
{
    QMutexLocker lock(&hookMutex());
    // An empty function switches the hook off again.
    beforeWriteHook() = std::move(hook);
}
} // namespace testing

} // namespace zembra::NoteTransaction
