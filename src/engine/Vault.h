#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace zembra {

// One folder of Markdown notes the app works on: an Obsidian vault, a folder added by hand, or the demo vault.
struct Vault {
    QString id;
    QString name;
    QUrl path; // file URL of the vault folder
    bool isDefault = false;
    bool isManual = false;
    bool isObsidian = false;

    // True when the file lies strictly inside the vault folder, by the rule of `VaultPath`.
    bool contains(const QUrl& file) const;

    // True when the folder holds a directory (or a link to one) named ".obsidian".
    static bool isObsidianFolder(const QUrl& folder);

    // Keys "id", "name", "path", "isDefault", "isManual", "isObsidian" in that order; path as its absolute
    // URL string.
    QJsonObject toJson() const;
    // The same record as compact JSON text with its keys in the order above (a QJsonObject sorts its keys).
    QByteArray toJsonBytes() const;
    // Every one of the six keys is required with its type; path must be a valid file URL. Other keys are
    // ignored.
    static std::optional<Vault> fromJson(const QJsonObject& object);

    // Equal when id and name are canonically equivalent and the paths are equal URLs; the flags take no part.
    friend bool operator==(const Vault& a, const Vault& b);
};

// Combines id and name (both in NFC) and path, so equal vaults hash alike.
size_t qHash(const Vault& vault, size_t seed = 0) noexcept;

} // namespace zembra
