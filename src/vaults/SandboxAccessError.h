/*
 * Pairs a failure kind with one detail string, which is filled for a failed resolution or a
 * missing vault and empty for the other kinds. The private constructor makes the static factories
 * the way in, and the result travels inside an Expected until a caller logs message() or passes
 * the error on. Equality compares both parts, so vaultNotFound("a") and vaultNotFound("b") differ.
 */
#pragma once

#include <QString>

namespace zembra {

// The failures of opening a vault or Obsidian's registry through stored grants, each with its fixed message.
class SandboxAccessError {
public:
    enum class Kind {
        BookmarkResolutionFailed,
        VaultNotFound,
        BookmarkNotFound,
        BookmarkStale,
        AccessDenied,
        ConfigFileNotFound,
        ConfigFileUnreadable,
    };

    static SandboxAccessError bookmarkResolutionFailed(const QString& underlyingDescription)
    {
        return { Kind::BookmarkResolutionFailed, underlyingDescription };
    }
    static SandboxAccessError vaultNotFound(const QString& vaultId) { return { Kind::VaultNotFound, vaultId }; }
    static SandboxAccessError bookmarkNotFound() { return { Kind::BookmarkNotFound, {} }; }
    static SandboxAccessError bookmarkStale() { return { Kind::BookmarkStale, {} }; }
    static SandboxAccessError accessDenied() { return { Kind::AccessDenied, {} }; }
    static SandboxAccessError configFileNotFound() { return { Kind::ConfigFileNotFound, {} }; }
    static SandboxAccessError configFileUnreadable() { return { Kind::ConfigFileUnreadable, {} }; }

    Kind kind() const { return m_kind; }
    // The underlying error's description, or the vault id.
    const QString& detail() const { return m_detail; }
    QString message() const;

    friend bool operator==(const SandboxAccessError&, const SandboxAccessError&) = default;

private:
    // Private so that the factories above decide which kinds carry a detail; a finished error can
    // still be copied freely.
    SandboxAccessError(Kind kind, QString detail)
        : m_kind(kind)
        , m_detail(std::move(detail))
    {
    }
    Kind m_kind = Kind::AccessDenied;
    QString m_detail;
};

} // namespace zembra
