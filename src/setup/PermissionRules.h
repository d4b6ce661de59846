#pragma once

#include "engine/Vault.h"
#include "vaults/VaultManager.h"

#include <QList>
#include <QString>
#include <optional>

namespace zembra {

// What the folder-access window shows, decided from the app state's fields without widgets.
namespace permission {

struct Row {
    enum class Action { ObsidianConfig, AddFolder, Regrant };
    int step = 1;
    QString title;
    QString description;
    QString path; // a folder's path, or a note when `pathIsFolder` is false
    bool pathIsFolder = true;
    bool completed = false;
    QString buttonTitle;
    Action action = Action::ObsidianConfig;
    std::optional<PermissionEntry> entry; // the vault of a Regrant row
};

struct Content {
    QList<Row> rows;
    // The names of the usable vaults, joined by ", ", when the ready row shows.
    std::optional<QString> ready;
    // "Continue" when a vault is usable; else the note and "Skip for Now".
    bool showsContinue = false;
};

QString headerTitle();
QString headerMessage();
QString skipNote();

// `registryFolder`: where Obsidian keeps its settings on this system, as the user would type it ("~/.config/obsidian").
Content content(bool needsObsidianConfigPermission, const QList<PermissionEntry>& vaultsNeedingPermission,
    const QList<Vault>& vaults, const QString& registryFolder);

// The registry's folder for display: the home folder as "~".
QString registryFolderDisplay(const QString& registryFile, const QString& homePath);

} // namespace permission
} // namespace zembra
