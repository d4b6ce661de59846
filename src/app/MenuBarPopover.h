#pragma once

#include "app/QuickAddRules.h"
#include "app/style/Components.h"

#include <QPushButton>

class QLabel;
class QLineEdit;
class QMenu;

namespace zembra {

class AppState;
class Clock;

// A menu button drawn as a chip: symbol and title in a capsule, in the accent (semibold, accent wash) when set,
// else in ink on the quiet fill. The capsule is the hit area; no menu indicator.
class Chip : public QPushButton {
    Q_OBJECT
public:
    Chip(QString symbol, QWidget* parent = nullptr, StyleState* style = nullptr);
    void setChip(const QString& title, bool isSet);
    bool isSet() const { return m_isSet; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QFont chipFont() const;

    QPointer<StyleState> m_style;
    QString m_symbol;
    bool m_isSet = false;
};

// The quick-add form: a text field, a due chip, a priority chip and "Add". It composes the task text with the
// quick-add rules and hands it to the app state; the draft is reset only once the line is written to its note.
// A write that fails keeps the draft and shows why under the form, also when the form was hidden meanwhile. Text
// the app hands over (`pendingQuickAddText`) replaces the draft when the form is shown and whenever it arrives.
class MenuBarPopover : public StyledWidget {
    Q_OBJECT
public:
    MenuBarPopover(AppState& state, const Clock& clock, QWidget* parent = nullptr, StyleState* style = nullptr);

    // The "Show Main Window" row above the form (the tray popup shows it; the panel does not).
    void setShowsShowMainWindow(bool shows);
    bool showsShowMainWindow() const { return m_showsShowMainWindow; }
    // The app's current error sentence under the form (the panel and the tray popup show it, so a quick add
    // that failed after the form was reset is seen there too).
    void setShowsLastError(bool shows);
    QLabel* errorLabel() const { return m_error; }

    // Adds the draft as "Add" and Return do. `Added` means the text went to a note's write; the draft is reset
    // when that write succeeds.
    QuickAddOutcome add();
    // Whether an add is being written.
    bool isWriting() const { return m_writing; }
    void pickDue(std::optional<DueChoice> choice);
    void pickPriority(std::optional<Priority> priority);
    // Takes the app's pending text into the draft, when there is one.
    void takePendingText();

    const QuickAddDraft& draft() const { return m_draft; }
    QLineEdit* field() const;
    Chip* dueChip() const { return m_dueChip; }
    Chip* priorityChip() const { return m_priorityChip; }
    AuroraButton* addButton() const { return m_add; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* noVaultLabel() const { return m_noVault; }
    QWidget* showMainWindowRow() const { return m_showMainRow; }
    QMenu* dueMenu() const { return m_dueMenu; }
    QMenu* priorityMenu() const { return m_priorityMenu; }

    static constexpr int kFormWidth = 360;

Q_SIGNALS:
    void showMainWindowRequested();
    // A task was written to a note.
    void added(const QString& taskText);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void styleChanged() override;

private:
    void refresh();
    void refreshError();
    void rebuildDueMenu();
    // The write of `sent` (composed into `taskText`) ended: none when it was written, else why not.
    void finishAdd(const QuickAddDraft& sent, const QString& taskText, const std::optional<QString>& failure);

    AppState& m_state;
    const Clock& m_clock;
    QuickAddDraft m_draft;
    bool m_showsShowMainWindow = false;
    QWidget* m_showMainRow;
    QLabel* m_title;
    QLabel* m_subtitle;
    AccentField* m_field;
    Chip* m_dueChip;
    Chip* m_priorityChip;
    QMenu* m_dueMenu;
    QMenu* m_priorityMenu;
    AuroraButton* m_add;
    QLabel* m_noVault;
    QLabel* m_error;
    bool m_showsLastError = false;
    bool m_writing = false;
    // Why the last add was not written; shown until the next add or until the text is edited.
    std::optional<QString> m_failure;
};

} // namespace zembra
