#pragma once

#include <QByteArray>
#include <QString>

namespace zembra {

// The vault manager's optional private log file: one "[<UTC ISO 8601>] message" line per call, kept under the
// app's state folder. The folder is made 0700 and the file 0600; the file is opened without following a link,
// must be a regular file owned by the user, and starts over when it would grow past the cap.
class VaultDebugLog {
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;

    static QString defaultPath(); // AppPaths::stateDir()/vault-manager.log
    // Appends the line; false (and nothing written) when the file cannot be used safely.
    static bool append(const QString& path, const QByteArray& line, qint64 maxBytes = kMaxBytes);
};

} // namespace zembra
