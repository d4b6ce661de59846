/*
 * Turns the permission state into the texts and rows of the folder-access window, with no widgets
 * and no stored state, so the same arguments give the same content. content() puts the two fixed
 * steps first, then either one row per vault needing a grant or the ready text.
 */
#include "setup/PermissionRules.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace zembra::permission {

QString headerTitle()
{
    return QStringLiteral("Choose Your Tasks Folder");
}

QString headerMessage()
{
    return QStringLiteral("Choose where your tasks live: your Obsidian vaults, or any folder of Markdown files.");
}

QString skipNote()
{
    return QStringLiteral("You can choose later. The app asks again when it next opens.");
}

Content content(bool needsConfig, const QList<PermissionEntry>& needing, const QList<Vault>& vaults,
    const QString& registryFolder)
{
    Content c;
    c.rows.append({ 1, QStringLiteral("Obsidian Vaults"),
        QStringLiteral("Select the 'obsidian' folder in your configuration folder to find your vaults"), registryFolder,
        true, !needsConfig, QStringLiteral("Grant Access"), Row::Action::ObsidianConfig, std::nullopt });
    // This step is never marked completed, so its button stays and more folders can be added.
    c.rows.append({ 2, QStringLiteral("A Folder of Markdown Files"), QStringLiteral("Any folder works, no Obsidian needed"),
        QStringLiteral("Tasks are read from every .md file inside it"), false, false, QStringLiteral("Choose Folder…"),
        Row::Action::AddFolder, std::nullopt });
    if (!needing.isEmpty()) {
        for (const PermissionEntry& entry : needing) {
            c.rows.append({ 1, QStringLiteral("Vault: ") + entry.name, QStringLiteral("Grant access to this vault folder"),
                entry.path.toLocalFile(), true, false, QStringLiteral("Grant Access"), Row::Action::Regrant, entry });
        }
    } else if (!vaults.isEmpty()) {
        QStringList names;
        for (const Vault& vault : vaults)
            names.append(vault.name);
        c.ready = names.join(QStringLiteral(", "));
    }
    // Independent of the branch above: with one usable vault and one needing a grant there is a
    // Regrant row, no ready text, and still "Continue".
    c.showsContinue = !vaults.isEmpty();
    return c;
}

QString registryFolderDisplay(const QString& registryFile, const QString& homePath)
{
    const QString folder = QDir::cleanPath(QFileInfo(registryFile).absolutePath());
    const QString home = QDir::cleanPath(homePath);
    if (folder == home)
        return QStringLiteral("~");
    // The added slash limits the match to whole folder names: with the home "/home/u",
    // "/home/u/.config/obsidian" becomes "~/.config/obsidian", while "/home/u2" stays as it is.
    if (folder.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

} // namespace zembra::permission
