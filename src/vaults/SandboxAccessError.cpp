/*
 * Gives each kind of vault access failure its user-facing sentence. Only the failed bookmark
 * resolution and the missing vault append the stored detail; the other kinds ignore it.
 */
#include "vaults/SandboxAccessError.h"

namespace zembra {

QString SandboxAccessError::message() const
{
    // Without a default label, compilers can warn when a new kind has no case.
    switch (m_kind) {
    case Kind::BookmarkResolutionFailed:
        return QStringLiteral("Failed to resolve bookmark: ") + m_detail;
    case Kind::VaultNotFound:
        return QStringLiteral("Vault not found: ") + m_detail;
    case Kind::BookmarkNotFound:
        return QStringLiteral("No saved permission for this location");
    case Kind::BookmarkStale:
        return QStringLiteral("Permission expired, please re-grant access");
    case Kind::AccessDenied:
        return QStringLiteral("Access denied to security-scoped resource");
    case Kind::ConfigFileNotFound:
        return QStringLiteral("Obsidian configuration file not found");
    case Kind::ConfigFileUnreadable:
        return QStringLiteral("Cannot read Obsidian configuration file");
    }
    // Reached only by a value outside the cases above.
    return {};
}

} // namespace zembra
