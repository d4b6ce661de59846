#pragma once

#include "setup/SmartListEditorModel.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace zembra {

class AppState;
class AuroraButton;
class StyleState;

// The sheet in which a smart list is created, edited or deleted. It works on a draft and stores nothing until
// "Create"/"Save" or "Delete Smart List"; "Cancel" discards the draft. It closes once a change is stored, and
// stays open with one sentence when the change could not be stored.
class SmartListEditor : public QDialog {
    Q_OBJECT
public:
    SmartListEditor(AppState& state, std::optional<SmartListDefinition> definition, QWidget* parent = nullptr,
        StyleState* style = nullptr);
    ~SmartListEditor() override;

    // Opens the editor as a window-modal sheet over `parent`, deleted when it closes.
    static SmartListEditor* openSheet(AppState& state, const SmartListDefinition& definition, QWidget* parent);

    SmartListEditorModel& model() { return m_model; }
    // The "Add Folder" menu (tests pick from it).
    QMenu* folderMenu() const { return m_folderMenu; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyleState& style() const;
    QWidget* buildNameSection();
    QWidget* buildFoldersSection();
    QWidget* buildTagsSection();
    QWidget* buildFiltersSection();
    QWidget* buildDeleteSection();
    void refresh();
    void rebuildFolderRows();
    void rebuildFolderMenu();
    void alignPickers();
    void applyStyle();
    void confirm();
    void deleteList();

    SmartListEditorModel m_model;
    QPointer<StyleState> m_style;

    QLineEdit* m_name = nullptr;
    QVBoxLayout* m_folderRows = nullptr;
    QStringList m_shownFolders;
    bool m_foldersBuilt = false;
    AuroraButton* m_addFolder = nullptr;
    QMenu* m_folderMenu = nullptr;
    QLabel* m_foldersFooter = nullptr;
    QLineEdit* m_tags = nullptr;
    QLineEdit* m_excludedTags = nullptr;
    QComboBox* m_status = nullptr;
    QComboBox* m_date = nullptr;
    QComboBox* m_waiting = nullptr;
    QWidget* m_waitingRow = nullptr;
    QLabel* m_problem = nullptr;
    QAbstractButton* m_confirm = nullptr;
};

} // namespace zembra
