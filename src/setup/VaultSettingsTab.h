#pragma once

#include "app/style/Components.h"
#include "setup/VaultSettings.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zembra {

class AppState;

namespace form {
class MiddleElidedLabel;
}

// The Vault tab of the settings window: the known vaults with a way to switch, where the selected vault keeps
// its daily notes (following the vault's daily-notes configuration or the app's own override) with today's
// note, and where new tasks go. The fields load from the stored settings when the tab is shown and whenever
// another vault is selected.
class VaultSettingsTab : public AuroraBackground {
    Q_OBJECT
public:
    explicit VaultSettingsTab(AppState& state, QWidget* parent = nullptr, StyleState* style = nullptr);
    ~VaultSettingsTab() override;

    VaultSettingsModel& model() { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void styleChanged() override;

private:
    QWidget* buildVaultGroup();
    QWidget* buildDailyNoteGroup();
    QWidget* buildNewTasksGroup();
    void refresh();
    void rebuildVaultRows();

    VaultSettingsModel m_model;

    QLabel* m_vaultHeader = nullptr;
    QVBoxLayout* m_vaultRows = nullptr;
    QList<VaultSettingsModel::VaultRow> m_shownRows;
    bool m_rowsBuilt = false;

    QWidget* m_switchRow = nullptr;
    QCheckBox* m_useConfig = nullptr;
    QWidget* m_overrideFields = nullptr;
    QLineEdit* m_folder = nullptr;
    QLineEdit* m_format = nullptr;
    QAbstractButton* m_saveOverride = nullptr;
    QLabel* m_refusedNote = nullptr;
    QLabel* m_dailyNoteProblem = nullptr;
    QWidget* m_todayRow = nullptr;
    QLabel* m_todayIcon = nullptr;
    form::MiddleElidedLabel* m_todayPath = nullptr;

    QLineEdit* m_heading = nullptr;
    QComboBox* m_position = nullptr;
    QLabel* m_newTasksProblem = nullptr;
};

} // namespace zembra
