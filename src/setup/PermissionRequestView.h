#pragma once

#include "app/style/Components.h"
#include "setup/PermissionRules.h"

#include <QPointer>
#include <QAbstractButton>
#include <QLabel>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace zembra {

class AppState;

// One numbered step of the folder-access window: a badge (the number, or a check when done), the title, the
// description and a path line cut in the middle, then the row's button or a green check.
class PermissionStepRow : public StyledWidget {
    Q_OBJECT
public:
    PermissionStepRow(const permission::Row& row, QWidget* parent = nullptr, StyleState* style = nullptr);
    const permission::Row& row() const { return m_row; }
    // None when the row is completed.
    QAbstractButton* button() const { return m_button; }

Q_SIGNALS:
    void triggered();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    permission::Row m_row;
    QAbstractButton* m_button = nullptr;
};

// The folder-access window's content, 400 × 500: the header, the steps (Obsidian's settings, a folder of
// Markdown files, then each vault that needs a new grant or the ready row), and the footer. It keeps no state of
// its own; every grant goes through the app state's vault manager and then lets the state reload and decide
// whether the window is still needed.
class PermissionRequestView : public StyledWidget {
    Q_OBJECT
public:
    // `dismiss` closes the presenting sheet; "Continue" and "Skip for Now" run it before clearing the request.
    PermissionRequestView(AppState& state, std::function<void()> dismiss = {}, QWidget* parent = nullptr,
        StyleState* style = nullptr);

    QList<PermissionStepRow*> rows() const;
    QWidget* readyRow() const { return m_ready; }
    QAbstractButton* continueButton() const { return m_continue; }
    QAbstractButton* skipButton() const { return m_skip; }
    QLabel* skipNote() const { return m_note; }

    // What the buttons do.
    void run(const permission::Row& row);
    void close();

protected:
    void paintEvent(QPaintEvent*) override;
    void styleChanged() override;

private:
    void rebuild();
    void reloadAfterGrant();

    AppState& m_state;
    std::function<void()> m_dismiss;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_ready;
    QPointer<QAbstractButton> m_continue;
    QPointer<QAbstractButton> m_skip;
    QPointer<QLabel> m_note;
};

} // namespace zembra
