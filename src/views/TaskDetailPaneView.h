#pragma once

#include "app/style/Components.h"
#include "views/TaskDetailLogic.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QCalendarWidget;
class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zembra {

class AppState;
class Clock;
class UrlOpener;

// A small painted button of the detail pane: a capsule, a chip or a bare symbol. Clicks do not take the
// keyboard focus (the title being typed keeps it); Tab still reaches it.
class PaneButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PaneButton(QWidget* parent = nullptr);
    void setPainter(std::function<void(QPainter&, const QRectF&, bool hovered)> paint, QSize size);
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    std::function<void(QPainter&, const QRectF&, bool)> m_paint;
    QSize m_size;
    bool m_hovered = false;
};

// The title field: plain text in one paragraph, wrapping and growing from one to four lines, then scrolling
// (without a bar: the field has no room for one).
// Return and Enter submit instead of breaking the line.
class TitleEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TitleEdit(QWidget* parent = nullptr);
    // The text as typed, no-break spaces kept (toPlainText() would make them plain spaces).
    QString text() const;
    int visibleLines() const { return m_lines; }

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
    int m_lines = 1;
};

// The notes editor: grows with its lines from 64 points.
class NotesEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NotesEdit(QWidget* parent = nullptr);
    // The text as typed, lines joined by "\n", no-break spaces kept.
    QString text() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};

// The calendar that a date chip opens: a popup holding a month calendar; every day clicked is handed on at once
// and the popup stays open until dismissed.
class DatePickerPopup : public QFrame {
    Q_OBJECT
public:
    explicit DatePickerPopup(QWidget* parent = nullptr);
    QCalendarWidget* calendar() const { return m_calendar; }
    // Shows the day and opens under `anchor`, kept on the anchor's screen.
    void open(const QDate& day, QWidget* anchor);

Q_SIGNALS:
    void picked(const QDate& day);

private:
    QCalendarWidget* m_calendar;
};

// One of the three date rows: marker, name, and either "Set" or the date chip (opening the calendar) and a
// clear button. A change goes out through `onChange`; the row shows what the task has, never what was asked.
class DateRow : public StyledWidget {
    Q_OBJECT
public:
    DateRow(QString label, QString emoji, std::function<void(std::optional<QDate>)> onChange, const Clock& clock,
        QWidget* parent = nullptr, StyleState* style = nullptr);
    void setDate(std::optional<QDate> date);
    std::optional<QDate> date() const { return m_date; }
    PaneButton* setButton() const { return m_set; }
    PaneButton* dateChip() const { return m_chip; }
    PaneButton* clearButton() const { return m_clear; }
    // The calendar popup once the chip has opened it.
    DatePickerPopup* picker() const { return m_picker; }

protected:
    void styleChanged() override;

private:
    void togglePicker();

    QString m_label;
    QString m_emoji;
    std::function<void(std::optional<QDate>)> m_onChange;
    const Clock& m_clock;
    std::optional<QDate> m_date;
    QLabel* m_emojiLabel;
    QLabel* m_nameLabel;
    PaneButton* m_set;
    PaneButton* m_chip;
    PaneButton* m_clear;
    QPointer<DatePickerPopup> m_picker;
};

// The side pane that shows and edits every field of one task: flag, title, status, dates, priority, tags,
// notes, subtasks and a button that opens the task in its note. The host passes the task to show (and none
// when nothing is selected); every change is an app-state edit bound to the task as shown, and the pane shows
// new values only when the host passes the task read back. Title and notes are drafts with the rules of
// TaskDetailLogic.
class TaskDetailPaneView : public StyledWidget {
    Q_OBJECT
public:
    using DateField = TaskDetailLogic::DateField;

    // `opener` none: no open button.
    TaskDetailPaneView(
        AppState& state, const Clock& clock, UrlOpener* opener, QWidget* parent = nullptr, StyleState* style = nullptr);
    ~TaskDetailPaneView() override;

    void setTask(const std::optional<TaskItem>& task);
    const std::optional<TaskItem>& task() const { return m_logic.task(); }
    const TaskDetailLogic& logic() const { return m_logic; }

    // The pane's operations, as its controls run them.
    void resetDrafts();
    void commitTitle();
    void commitNotes();
    // Writes the title, then the notes, and clears the selection.
    void close();
    void toggleFlag();
    void pickStatus(const TaskStatus& status);
    void pickPriority(std::optional<Priority> priority);
    void writeDate(DateField field, std::optional<QDate> date);
    void setDateToday(DateField field);
    void setDateAhead(DateField field, int days);
    void openInNote();

    // The controls, for tests and the render tool.
    TitleEdit* titleEdit() const { return m_title; }
    NotesEdit* notesEdit() const { return m_notes; }
    PaneButton* starButton() const { return m_star; }
    PaneButton* closeButton() const { return m_close; }
    const QList<PaneButton*>& statusButtons() const { return m_statusButtons; }
    const QList<PaneButton*>& priorityButtons() const { return m_priorityButtons; }
    QToolButton* addDateButton() const { return m_addDate; }
    QWidget* dateRowsBox() const { return m_dateRows; }
    DateRow* dateRow(DateField field) const;
    QWidget* tagsSection() const { return m_tagsSection; }
    QWidget* subtasksSection() const { return m_subtasksSection; }
    QList<PaneButton*> subtaskButtons() const;
    PaneButton* openButton() const { return m_open; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void styleChanged() override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildStatus(QVBoxLayout* column);
    void buildDates(QVBoxLayout* column);
    void buildPriority(QVBoxLayout* column);
    void buildTags(QVBoxLayout* column);
    void buildNotes(QVBoxLayout* column);
    void buildSubtasks(QVBoxLayout* column);
    void buildFooter(QVBoxLayout* layout);
    QLabel* heading(const QString& text);
    // Shows the task's values and the drafts.
    void refresh();
    void refreshDrafts();
    void refreshTags();
    void refreshSubtasks();
    void refreshFooter();

    AppState& m_state;
    const Clock& m_clock;
    UrlOpener* m_opener;
    TaskDetailLogic m_logic;
    bool m_syncing = false;

    QScrollArea* m_scroll = nullptr;
    PaneButton* m_star = nullptr;
    TitleEdit* m_title = nullptr;
    PaneButton* m_close = nullptr;
    QList<PaneButton*> m_statusButtons;
    QToolButton* m_addDate = nullptr;
    QMenu* m_addDateMenu = nullptr;
    QWidget* m_dateRows = nullptr;
    QList<DateRow*> m_rows;
    QList<PaneButton*> m_priorityButtons;
    QWidget* m_tagsSection = nullptr;
    QWidget* m_tagsRow = nullptr;
    QStringList m_shownTags;
    NotesEdit* m_notes = nullptr;
    QWidget* m_notesBox = nullptr;
    QWidget* m_subtasksSection = nullptr;
    QWidget* m_subtasksList = nullptr;
    QList<TaskItem> m_shownSubtasks;
    QWidget* m_footer = nullptr;
    PaneButton* m_open = nullptr;
    QList<QLabel*> m_headings;
};

} // namespace zembra
