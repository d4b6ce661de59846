#pragma once

#include <QCollator>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace zembra {

class IntentContext;

// The user's collation, letters without regard to case; with `numeric`, runs of digits compare by value. Under the
// "C" locale (no language set) it is American English's, since that one compares byte by byte.
QCollator localizedCollator(bool numeric);

// A note of the vault as a list the scriptable actions can name, identified by its path inside the vault.
struct ListEntity {
    QString id; // vault-relative path joined by "/" ("Projects/Work.md"); the file name when none can be formed
    QString name; // the file name without its extension ("Work")
    QString path; // the same text as id

    // The list of one note. Never fails.
    static ListEntity make(const QUrl& file, const QUrl& vaultRoot);

    // The folder part of the id (before its last "/"); empty for a note at the vault root.
    QString subtitle() const;
    // Keys "id", "name", "path".
    QJsonObject toJson() const;
    // The list toJson() wrote.
    static ListEntity fromJson(const QJsonObject& object);

    // Lists are the same list when their ids are.
    friend bool operator==(const ListEntity& a, const ListEntity& b) { return a.id == b.id; }
};

// The file URL a list path names inside the vault, unresolved, or none when the path may not name a list: an
// empty part (empty path, leading, trailing or doubled "/"), a ".." part, a part that begins with ".", an
// extension other than "md" (any letter case), or a path that leads out of the vault or to a file of another kind
// through a symbolic link (also when the note does not exist yet). Whether the note exists plays no part.
std::optional<QUrl> isValidListPath(const QUrl& vaultRoot, const QString& listPath);

// The lists of the selected vault as the scriptable actions see them: every note that holds tasks, "Inbox.md" at
// the vault root and today's daily note (these two whether or not they exist yet), without repeats, sorted by
// path with runs of digits by value. No vault selected: no lists. Nothing is cached. Never runs on the main
// thread (it waits for the first scan and hops there once).
class ListEntityQuery {
public:
    explicit ListEntityQuery(IntentContext& context)
        : m_context(context)
    {
    }

    QList<ListEntity> allLists() const;
    QList<ListEntity> allEntities() const { return allLists(); }
    // The lists with these ids, in the order given; unknown ids are skipped, repeated ones repeat.
    QList<ListEntity> entities(const QStringList& ids) const;
    // Lists whose lowercased name or id contains the lowercased text (not trimmed); every list for "".
    QList<ListEntity> entities(const QString& matching) const;
    // The first 10 lists.
    QList<ListEntity> suggestedEntities() const;

    // The steps after the app was read: candidates in order -> the sorted lists.
    static QList<ListEntity> listsOf(const QList<QUrl>& candidates, const QUrl& vaultFolder);
    static QList<ListEntity> matching(const QList<ListEntity>& lists, const QString& text);
    static QList<ListEntity> withIds(const QList<ListEntity>& lists, const QStringList& ids);

private:
    IntentContext& m_context;
};

} // namespace zembra
