#pragma once

#include "engine/TaskInsertion.h"
#include "engine/Vault.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace zembra {

class AppState;

// The Vault tab without its widgets: the selected vault's daily-note override and where new tasks go, loaded
// from the stored settings and written back through their owners, and the texts the tab shows.
//
// The override is stored only by saveOverride() (or removed by turning the switch on); the insertion settings
// are stored at every change. A write that does not land is reported in one sentence and the field goes back
// to the stored value.
class VaultSettingsModel : public QObject {
    Q_OBJECT
public:
    explicit VaultSettingsModel(AppState& state, QObject* parent = nullptr);

    // ---- The fields
    const QString& folderOverride() const { return m_folderOverride; }
    const QString& formatOverride() const { return m_formatOverride; }
    bool useObsidianConfig() const { return m_useObsidianConfig; }
    const QString& insertHeading() const { return m_insertHeading; }
    TaskWriter::InsertPosition insertPosition() const { return m_insertPosition; }

    void setFolderOverride(const QString& text);
    void setFormatOverride(const QString& text);
    // On (with a vault selected): removes the override and empties both fields. Off: only shows the fields.
    void setUseObsidianConfig(bool on);
    // Stores the folder as typed and the format (as typed, "yyyy-MM-dd" when empty) as the vault's override.
    void saveOverride();
    // Each change stores the heading as typed and the position for the selected vault.
    void setInsertHeading(const QString& text);
    void setInsertPosition(TaskWriter::InsertPosition position);

    // Fills the fields from the selected vault's stored settings (nothing without a vault). Like the user's own
    // changes, a changed heading or position is stored back for that vault.
    void load();
    // Loads when the selected vault is another one than the fields were last loaded for.
    void loadIfVaultChanged();
    // Makes the vault the selected one, then loads its settings.
    void switchTo(const Vault& vault);

    // ---- What the tab shows
    struct VaultRow {
        enum class Trailing { Nothing, Current, Switch };
        Vault vault;
        Trailing trailing = Trailing::Nothing;
        friend bool operator==(const VaultRow&, const VaultRow&) = default;
    };
    // "Active folder" for a selected plain folder, else "Active vault".
    QString vaultGroupHeader() const;
    // The known vaults, or the selected one alone when none is known; empty without either.
    QList<VaultRow> vaultRows() const;
    static QString noVaultText() { return QStringLiteral("No vault or folder selected"); }

    // The switch that follows the vault's daily-notes configuration: only for a selected Obsidian vault.
    bool showsConfigSwitch() const;
    bool showsOverrideFields() const { return !showsConfigSwitch() || !m_useObsidianConfig; }
    QString saveButtonTitle() const;
    // The stored override is complete but the resolver does not use it (its folder or format leads outside the
    // vault): the sentence to show under the fields, else none.
    std::optional<QString> refusedOverrideNote() const;
    // "Today: " and the path of today's daily note as the stored settings give it; none without a vault.
    std::optional<QString> todayText() const;
    // The Position picker works only with a heading.
    bool positionEnabled() const;

    // The sentence of the last write of each group that did not land; cleared by the next one that does.
    const std::optional<QString>& dailyNoteProblem() const { return m_dailyNoteProblem; }
    const std::optional<QString>& newTasksProblem() const { return m_newTasksProblem; }

Q_SIGNALS:
    // Anything the tab shows may have changed.
    void changed();

private:
    std::optional<Vault> selectedVault() const;
    // The override keys as stored, each absent or a string.
    std::pair<std::optional<QString>, std::optional<QString>> storedOverride(const Vault& vault) const;
    void loadDailyNoteFields(const Vault& vault);
    void saveInsertion();
    void setDailyNoteProblem(std::optional<QString> problem);
    void setNewTasksProblem(std::optional<QString> problem);

    AppState& m_state;
    QString m_folderOverride;
    QString m_formatOverride;
    bool m_useObsidianConfig = false;
    QString m_insertHeading;
    TaskWriter::InsertPosition m_insertPosition = TaskWriter::InsertPosition::Bottom;
    std::optional<QString> m_loadedVaultId;
    std::optional<QString> m_dailyNoteProblem;
    std::optional<QString> m_newTasksProblem;
};

} // namespace zembra
