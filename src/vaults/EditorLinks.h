#pragma once

#include "engine/TaskModel.h"
#include "engine/Vault.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace zembra {

class UrlOpener;

// A file's path relative to the vault folder, without a leading "/"; "" for the vault folder itself; none
// when the file lies outside the vault (the rule of `VaultPath`).
std::optional<QString> vaultRelativePath(const QUrl& file, const Vault& vault);

// obsidian://open?vault=..&file=.. or, when the vault has the Advanced URI plugin,
// obsidian://advanced-uri?vault=..&filepath=..&line=N. Query values are fully percent-encoded ("/" stays).
// None when the task's note lies outside the vault.
std::optional<QUrl> obsidianTaskURL(const TaskItem& task, const Vault& vault);
// obsidian://open?vault=..&file=<text as given>.
std::optional<QUrl> obsidianOpenURL(const QString& noteText, const Vault& vault);
// The file of a note named in a wiki link inside a plain folder: "<name>.md" or "<name>" directly, else the
// shortest vault-relative path that equals the name or ends with "/" + name (case-insensitive, ".md"
// ignored), hidden folders never searched.
std::optional<QUrl> resolveNoteURL(const QString& name, const Vault& vault);
// "Open in Obsidian", "Open in <application>" or "Open File". The application is looked up once per file
// extension and remembered for the life of the process (main thread only).
QString openNoteActionLabel(const TaskItem& task, const Vault& vault, UrlOpener& opener);

// The query string of an Obsidian URL: names and values percent-encoded except unreserved characters and "/".
QString obsidianQuery(const QList<std::pair<QString, QString>>& items);

} // namespace zembra
