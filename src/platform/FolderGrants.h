#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

namespace zembra {

// Why a grant could not be made or resolved, as one sentence for the user or the log.
struct GrantFailure {
    QString description;
};

// What a stored grant points to now. `stale` means the path still exists but holds another file than the one
// the grant was made for: the grant works for the path, and should be made again.
struct ResolvedGrant {
    QString path;
    bool stale = false;
};

// Stored permission to reach a folder or file the user chose ("bookmark" data kept in the preferences), and
// counted access to it: every successful startAccess is balanced by one stopAccess.
class FolderGrants {
public:
    virtual ~FolderGrants() = default;

    virtual Expected<QByteArray, GrantFailure> makeBookmark(const QString& path) = 0;
    virtual Expected<ResolvedGrant, GrantFailure> resolve(const QByteArray& bookmark) = 0;
    // True when the item can be used now; each true result must be followed by one stopAccess.
    virtual bool startAccess(const QString& path) = 0;
    virtual void stopAccess(const QString& path) = 0;
};

// Linux grants: bookmark data is a small JSON object of the path, its device and its inode. Resolving fails
// when the path no longer exists or the data is damaged, and reports stale when the path now holds another
// inode. Access is a readability check (R_OK, plus X_OK for a folder), counted per path.
class LocalFolderGrants final : public FolderGrants {
public:
    Expected<QByteArray, GrantFailure> makeBookmark(const QString& path) override;
    Expected<ResolvedGrant, GrantFailure> resolve(const QByteArray& bookmark) override;
    bool startAccess(const QString& path) override;
    void stopAccess(const QString& path) override;

    // Open accesses to `path` (all paths when empty).
    int openAccessCount(const QString& path = {}) const;

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_open;
};

} // namespace zembra
