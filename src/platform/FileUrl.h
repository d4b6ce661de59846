#pragma once

#include <QString>
#include <QUrl>

namespace zembra {

// The one way a local path becomes a file URL (and its string form, used in task ids and cache keys).
// The string is fully percent-encoded: "/Users/me/My Notes/a.md" -> "file:///Users/me/My%20Notes/a.md".
QUrl fileUrl(const QString& localPath);
QString fileUrlString(const QString& localPath);
QString fileUrlString(const QUrl& url);
// The same file URL made again from its local path, which is how the least memory holds it: a URL parsed from
// its string keeps about 500 bytes where one made from a path keeps about 200, and a vault keeps one per note.
// Returns `url` itself when it is not a local file URL or the one made again would not be equal to it.
QUrl compactFileUrl(const QUrl& url);
// `QUrl(string, QUrl::StrictMode)`, compacted as above. A file URL string in the fully encoded form above is made
// from its path straight away, which takes half the time of parsing it.
QUrl parseFileUrl(const QString& string);

} // namespace zembra
