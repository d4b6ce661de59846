#pragma once

#include "RenderSidebar.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

namespace zembra {

class StyleState;

// The Vault settings tab and the smart-list editor over copies of the vault folder:
// "settings-vault-obsidian" (following the vault's daily-notes configuration), "settings-vault-obsidian-override"
// (the app's own daily-note folder and a new-tasks heading), "settings-vault-folder" (a plain folder),
// "smartlist-new" and "smartlist-edit" (a list with folders and filters).
const QStringList& vaultSettingsStates();
std::unique_ptr<RenderScene> renderVaultSettingsScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem);

} // namespace zembra
