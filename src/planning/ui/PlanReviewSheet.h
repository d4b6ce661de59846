#pragma once

#include "app/style/Components.h"
#include "planning/PlanToday.h"

#include <QAbstractButton>
#include <QDate>
#include <QPointer>
#include <functional>
#include <optional>

class QCalendarWidget;
class QLabel;
class QShortcut;
class QStackedLayout;
class QVBoxLayout;

namespace zembra {

class AppState;
class Clock;
class ContentSwap;
class PlanAllSet;
class PlanCardMeta;
class PlanReviewController;
class PlanTaskText;
class SwitchPlace;

// A frosted card filling its whole rectangle (no room left around it for a shadow), so it lines up with the rows
// of the sheet; its content is padded 14.
class PlanSheetCard : public StyledWidget {
    Q_OBJECT
public:
    explicit PlanSheetCard(QWidget* parent = nullptr, StyleState* style = nullptr);
    QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* m_layout;
};

// A button of the review: a key cap and a title, with an optional detail line under them, in the aurora look
// (prominent or quiet) with press give. Its key, when set, is its shortcut without modifiers; like every
// shortcut of a button it does nothing while the button is disabled or not on screen.
class PlanActionButton : public QAbstractButton {
    Q_OBJECT
public:
    // `key` is the keyboard key ("T", "-"; none: no shortcut); `label` the text of its key cap.
    PlanActionButton(QString key, QString label, QString title, QString detail, bool prominent,
        QWidget* parent = nullptr, StyleState* style = nullptr);
    const QString& key() const { return m_key; }
    const QString& label() const { return m_label; }
    const QString& detail() const { return m_detail; }
    void setDetail(const QString& detail);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QPointer<StyleState> m_style;
    QString m_key;
    QString m_label;
    QString m_detail;
    bool m_prominent;
    GivePress m_give;
};

// The plan-today sheet: one card at a time for the slipped tasks of the review, with the action keys (Today,
// Tomorrow, Next week, Pick date, Undate, Done, Drop), the date panel, the message row with Skip, Undo, and the
// summary once every card was handled. It keeps no review state: every control is one call of the controller,
// and it redraws when the review changes. Return and Escape are its own: Escape cancels the date panel or
// closes the sheet, Return sets the picked day or, at the end, shows Today.
class PlanReviewSheet : public StyledWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;

    PlanReviewSheet(PlanReviewController& plan, AppState& state, const Clock& clock, QWidget* parent = nullptr,
        StyleState* style = nullptr);
    ~PlanReviewSheet() override;

    enum class Content { Nothing, Card, Finished };
    Content content() const { return m_content; }
    bool isPickingDate() const { return m_picking; }
    QDate pickedDate() const { return m_picked; }

    // Reads the review again (done by itself on every change of the review).
    void refresh();

    // The controls, for tests and the render tool.
    QLabel* counterLabel() const { return m_counter; }
    AuroraButton* closeButton() const { return m_close; }
    PlanTaskText* taskText() const { return m_taskText; }
    PlanCardMeta* cardMeta() const { return m_meta; }
    QList<PlanActionButton*> actionButtons() const { return m_actions; }
    PlanActionButton* actionButton(const QString& key) const;
    QCalendarWidget* calendar() const { return m_calendar; }
    QLabel* panelTitle() const { return m_panelTitle; }
    AuroraButton* setButton() const { return m_set; }
    AuroraButton* cancelButton() const { return m_cancel; }
    QWidget* messageRow() const { return m_messageRow; }
    QLabel* messageLabel() const { return m_message; }
    AuroraButton* skipButton() const { return m_skip; }
    PlanActionButton* undoButton() const { return m_undo; }
    // The summary while the review is finished (null otherwise).
    PlanAllSet* allSet() const { return m_allSet; }
    AuroraButton* showTodayButton() const { return m_showToday; }
    PlanActionButton* finishedUndoButton() const { return m_finishedUndo; }

    // Opens the date panel as the D key does.
    void openDatePanel();

    // The card's change from one task to the next, and the place the grid and the date panel share.
    ContentSwap& cardTransition() const { return *m_cardSwap; }
    SwitchPlace* actionPlace() const { return m_switch; }

protected:
    void paintEvent(QPaintEvent*) override;
    void styleChanged() override;

private:
    void buildCard();
    void buildFinished();
    void applyAction(const PlanToday::Action& action);
    void setPicking(bool picking);
    void pressEscape();
    void pressReturn();
    void undo();
    bool undoDisabled() const;
    void updatePanelTitle();
    void showMessage(QWidget* row, QLabel* label, AuroraButton* skip);
    void fitHeight();
    QDate today() const;

    QPointer<StyleState> m_styleArg; // the style given, none for the shared one
    PlanReviewController& m_plan;
    AppState& m_state;
    const Clock& m_clock;
    Content m_content = Content::Nothing;
    bool m_picking = false;
    QDate m_picked;
    std::optional<int> m_lastIndex;
    std::optional<int> m_shownCard; // the review's index of the card on screen
    bool m_lastOnlySkip = false;

    QStackedLayout* m_pages;
    QWidget* m_cardPage;
    QWidget* m_finishedPage;
    QWidget* m_empty;

    QLabel* m_title;
    QLabel* m_counter;
    AuroraButton* m_close;
    PlanSheetCard* m_card;
    PlanTaskText* m_taskText;
    PlanCardMeta* m_meta;
    QWidget* m_grid;
    SwitchPlace* m_switch;
    ContentSwap* m_cardSwap = nullptr;
    QList<PlanActionButton*> m_actions;
    PlanSheetCard* m_panel;
    QCalendarWidget* m_calendar;
    QLabel* m_panelTitle;
    QLabel* m_panelText;
    AuroraButton* m_cancel;
    AuroraButton* m_set;
    QWidget* m_messageRow;
    QLabel* m_messageIcon;
    QLabel* m_message;
    AuroraButton* m_skip;
    PlanActionButton* m_undo;

    QVBoxLayout* m_finishedLayout;
    PlanAllSet* m_allSet = nullptr;
    QWidget* m_finishedMessageRow = nullptr;
    QLabel* m_finishedMessageIcon = nullptr;
    QLabel* m_finishedMessage = nullptr;
    AuroraButton* m_finishedSkip = nullptr;
    PlanActionButton* m_finishedUndo = nullptr;
    AuroraButton* m_showToday = nullptr;

    QShortcut* m_escape;
    QShortcut* m_return;
    QShortcut* m_enter;
    QShortcut* m_commandZ;
};

} // namespace zembra
