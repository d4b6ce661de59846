#pragma once

#include "engine/TaskList.h"
#include "engine/Vault.h"

#include <QList>
#include <QString>
#include <optional>

namespace zembra {

// One folder of the sidebar's notes tree: the note lists directly in it (in title order) and the subfolders
// that hold at least one note list below them (in name order).
struct FolderNode {
    QString path; // vault-relative, "/"-separated, no leading or trailing "/"; empty for the vault folder
    QString displayName; // last component of `path`; empty for the root
    QList<TaskList> lists;
    QList<FolderNode> children;

    // The path, or "__root__" for the vault folder.
    QString id() const { return path.isEmpty() ? QStringLiteral("__root__") : path; }

    friend bool operator==(const FolderNode&, const FolderNode&) = default;
};

// The folder tree of the note lists (`File` lists) among `lists` for a vault; an empty root without a vault.
// Notes are grouped by their folder's vault-relative path, whole components only, so a vault at /v/Notes never
// takes in the notes of /v/Notes2; notes outside the vault are left out.
FolderNode buildFolderTree(const QList<TaskList>& lists, const std::optional<Vault>& vault);

} // namespace zembra
