#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <optional>

namespace zembra {

// The one rule for "inside the vault" and "relative to the vault".
//
// Paths are split into whole components after "." and ".." components and doubled separators are removed, and
// components are compared in Unicode NFC, so canonically equivalent names are equal and a sibling folder whose name
// starts with the vault folder's name is never inside. The paths as written are compared first; only when they find
// no containment are both compared once more with their symbolic links resolved (in the longest leading part that
// exists, so a note that is gone still has a place). So a vault reached through a link, and a note given under the
// link-free path of its folder, are inside, while comparing paths the app built from the vault folder touches no
// file.
class VaultPath {
public:
    // Matches nothing.
    VaultPath() = default;
    // `root` is the vault folder's local path. An empty or relative path matches nothing.
    explicit VaultPath(const QString& root);
    // Matches nothing unless `root` is a file URL.
    static VaultPath fromUrl(const QUrl& root);

    // The vault folder as written, without "." and ".." components or a trailing separator.
    const QString& root() const { return m_root; }

    // The path relative to the vault folder: "/"-separated, no leading "/", components as the given path writes
    // them (after the vault folder's); the empty string for the vault folder itself; none outside the vault.
    std::optional<QString> relativePath(const QString& localPath) const;
    // The same for a file URL; none for any other URL.
    std::optional<QString> relativePath(const QUrl& file) const;
    // Strictly inside: the vault folder itself is not.
    bool contains(const QString& localPath) const;
    bool contains(const QUrl& file) const;
    // The local path of `relativePath` under the vault folder as written.
    QString absolutePath(QStringView relativePath) const;
    // The same, spelt as the note is named on disk: a relative path kept in NFC names a note whose name on disk
    // may be decomposed, and such names are different files here. Each component that does not exist as given is
    // replaced by the entry of its folder whose NFC form equals it (the first in sorted order when several do). Without
    // such an entry the rest stays as given. Reads the folders along the path, so never call it under a lock.
    QString existingPath(QStringView relativePath) const;

    // Where a vault-relative path leads on disk, also when its last parts do not exist yet (a note about to be
    // created): every symbolic link along it is followed, a dangling one included, "." and ".." are taken the
    // way the system takes them, and parts below the first one that does not exist are kept as written. The
    // answer is that path when it lies below the vault folder's own resolved path + "/", else none. An absolute
    // or empty path, a NUL character, a link loop or a part that cannot be looked at give none.
    std::optional<QString> resolvedInside(QStringView relativePath) const;

    // Symbolic links resolved in the longest leading part of the path that exists, "." and ".." removed; the rest
    // is kept as written.
    static QString resolvedPath(const QString& localPath);
    // For two clean absolute paths built from one root (no links resolved): whether `path` lies below `folder`.
    static bool isBelow(QStringView path, QStringView folder);
    // Every symbolic link along an absolute path followed (dangling ones too), "." and ".." removed as the system
    // would; parts below the first missing one are kept as written. None for a loop or a part that cannot be
    // looked at.
    static std::optional<QString> followLinks(const QString& absolutePath);

private:
    std::optional<QString> relativeByComponents(const QString& cleanPath, const QStringList& rootComponents) const;

    QString m_root;
    QStringList m_components; // NFC
};

} // namespace zembra
