#pragma once

#include "app/style/Components.h"
#include "views/CardChips.h"
#include "views/TaskCardLogic.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QPointer>
#include <memory>

class QLabel;
class QMenu;

namespace zembra {

// The card's checkbox: a 15-point ring (its colour and width by priority) with a 23-point hit area, filled in
// the accent with a white check when the task is closed.
class CardCheckbox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CardCheckbox(QWidget* parent = nullptr, StyleState* style = nullptr);
    void setTask(const TaskItem& task);
    QSize sizeHint() const override { return { 23, 23 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QPointer<StyleState> m_style;
    std::optional<Priority> m_priority;
    bool m_closed = false;
    GivePress m_give;
};

// A plain-text field that grows with its wrapped text, from one line up to `maxLines` (none: without limit),
// and reports its keys and focus to the card.
class GrowingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit GrowingTextEdit(std::optional<int> maxLines, QWidget* parent = nullptr);
    // The height the text takes at a width (whole lines, at least one).
    int heightForText(const QString& text, int width) const;
    std::optional<int> maxLines() const { return m_maxLines; }

private:
    std::optional<int> m_maxLines;
};

// The note's place in the card's footer: the longest of its texts that fits the width, followed by "·", or
// nothing when none fits.
class NotePlace : public QWidget {
    Q_OBJECT
public:
    explicit NotePlace(QWidget* parent = nullptr, StyleState* style = nullptr);
    void setTexts(const QStringList& texts);
    // The text shown at the current width (empty: none fits).
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal widthOf(const QString& text) const;
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QPointer<StyleState> m_style;
    QStringList m_texts;
};

// A borderless button drawn as accent text (the footer's "Open in …" and "More…").
class CardLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    CardLinkButton(const QString& text, QWidget* parent = nullptr, StyleState* style = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QPointer<StyleState> m_style;
};

// The task opened inline in the list: its checkbox and title, its notes, and a row of chips (when, tags,
// priority, repeat) with the note's place and the buttons that open the note or the details. It stands in its
// row's place (its size is the row's), with room above and below for its shadow. Everything it changes goes
// through TaskCardLogic; texts are plain.
class TaskCardView : public StyledWidget {
    Q_OBJECT
public:
    // Room around the card inside its row: above, below, and on each side (for the shadow).
    static constexpr int kTopGap = 6;
    static constexpr int kBottomGap = 16;
    static constexpr int kSideInset = 4;

    TaskCardView(
        TaskCardLogic::Services services, const TaskItem& task, QWidget* parent = nullptr, StyleState* style = nullptr);
    ~TaskCardView() override;

    TaskCardLogic& logic() { return *m_logic; }
    const TaskItem& task() const { return m_logic->task(); }
    // A newer reading of the same task.
    void setTask(const TaskItem& task);

    CardCheckbox* checkbox() const { return m_checkbox; }
    GrowingTextEdit* titleEdit() const { return m_title; }
    GrowingTextEdit* notesEdit() const { return m_notes; }
    CardChip* whenChip() const { return m_when; }
    CardChip* tagsChip() const { return m_tags; }
    CardChip* priorityChip() const { return m_priority; }
    CardChip* repeatChip() const { return m_repeat; }
    QMenu* priorityMenu() const { return m_priorityMenu; }
    NotePlace* notePlace() const { return m_place; }
    CardLinkButton* openButton() const { return m_open; }
    CardLinkButton* moreButton() const { return m_more; }
    WhenPopover* whenPopover() const { return m_popover; }
    CardOpenEffect& openEffect() { return *m_effect; }

    // Opens the When popover against its chip, or closes it when open.
    void toggleWhenPopover();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The height the card needs at its width changed.
    void heightChanged();
    // The opening effect moved the card.
    void offsetChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void styleChanged() override;

private:
    void readTask();
    void syncEditors();
    void updateHeights();
    void placeCheckbox();
    QColor tintColor(TaskCardLogic::Tint tint) const;
    CardChip::Look lookOf(const TaskCardLogic::Chip& chip) const;
    int titleWidthFor(int width) const;
    int notesWidthFor(int width) const;

    std::unique_ptr<TaskCardLogic> m_logic;
    CardCheckbox* m_checkbox;
    GrowingTextEdit* m_title;
    GrowingTextEdit* m_notes;
    CardChip* m_when;
    CardChip* m_tags;
    CardChip* m_priority;
    CardChip* m_repeat;
    QMenu* m_priorityMenu;
    NotePlace* m_place;
    CardLinkButton* m_open;
    QLabel* m_dot;
    CardLinkButton* m_more;
    QPointer<WhenPopover> m_popover;
    CardOpenEffect* m_effect;
    bool m_opened = false;
    bool m_syncing = false;
    int m_reportedHeight = -1;
};

} // namespace zembra
