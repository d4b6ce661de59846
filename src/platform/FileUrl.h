#pragma once

#include <QString>
#include <QUrl>

namespace zembra {

// The one way a local path becomes a file URL (and its string form, used in task ids and cache keys).
// The string is fully percent-encoded: "/Users/me/My Notes/a.md" -> "file:///Users/me/My%20Notes/a.md".
QUrl fileUrl(const QString& localPath);
QString fileUrlString(const QString& localPath);
QString fileUrlString(const QUrl& url);

} // namespace zembra
