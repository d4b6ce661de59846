#pragma once

#include <QString>
#include <QStringView>
#include <functional>

namespace zembra {

// True when a component of a vault-relative path starts with "." (".obsidian/x.md", "a/.git/b.md",
// ".hidden.md"). The one rule for hidden items wherever a vault is walked.
bool isHiddenVaultPath(QStringView relativePath);

// Walks a vault folder depth first, entries of each folder in name order (code points). Hidden items
// (isHiddenVaultPath) are skipped with everything below them; symbolic links to folders are reported as links and never
// entered, so a walk cannot leave the vault or loop. Unreadable subfolders are passed over.
class VaultWalker {
public:
    enum class Kind { File, Directory, Other }; // Other: link to a folder, dangling link, socket, device ...
    struct Entry {
        QString relativePath; // no leading "/"
        QString absolutePath;
        Kind kind = Kind::Other;
        bool isSymLink = false;
    };

    // False when the root itself cannot be listed (missing, not a folder, unreadable). The visitor returns
    // false to stop the walk early.
    static bool walk(const QString& root, const std::function<bool(const Entry&)>& visit);
};

} // namespace zembra
