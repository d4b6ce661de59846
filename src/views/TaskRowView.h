#pragma once

#include "app/style/Motion.h"
#include "app/style/StyleState.h"
#include "engine/TaskModel.h"
#include "views/TaskRowLogic.h"

#include <QFont>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRectF>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace zembra {

class ListSpring;
class RowMotion;
class TaskListModel;
struct ListRow;

// Paints every line of a list from a TaskListModel: section headings (a spacer, a title with its folder, or
// the Overdue heading) and task rows (status glyph, title, tag chips, badges, due label), subtasks indented
// by depth. Rows are not widgets; heights are fixed per kind and measured once per font or style change.
//
// A press in the 24 × 24 checkbox asks to tick the task; a click on a link in the title follows the link; a
// press on the Overdue heading toggles the group; a click on a note heading opens that note's list. Inside
// those targets the press, release and double click are taken, so a tick never also selects or opens.
class TaskRowView : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TaskRowView(QObject* parent = nullptr, StyleState* style = nullptr);

    void setMarks(const RowMarks& marks) { m_marks = marks; }
    const RowMarks& marks() const { return m_marks; }
    void setSelection(const std::optional<TaskRef>& selection) { m_selection = selection; }
    void setOverdueExpanded(bool expanded) { m_overdueExpanded = expanded; }
    // The row a drag hovers over, or -1.
    void setDropRow(int row) { m_dropRow = row; }
    // Forces the hover look onto one row (render tool); -1 follows the pointer.
    void setHoveredRow(int row) { m_forcedHover = row; }
    // The button at the end of the Overdue heading: none leaves its place empty.
    struct TrailingButton {
        QString text;
        QString toolTip;
    };
    void setOverdueButton(std::optional<TrailingButton> button) { m_overdueButton = std::move(button); }
    const std::optional<TrailingButton>& overdueButton() const { return m_overdueButton; }
    // Where that button lies on the heading's line.
    QRectF overdueButtonRect(const QRectF& line) const;
    // The button gives under the pointer while pressed (0.97, none under reduce motion); the scale it is drawn at.
    qreal overdueButtonScale() const { return m_overdueGive.scale(); }
    // Where hover, selection and a tick's strike line and check take their animated values; none: drawn at once.
    void setMotion(RowMotion* motion);
    // Where the list's spring draws each row while the number of tasks changes (none: in place).
    void setListSpring(ListSpring* spring);
    // The row an open card stands on: the row is as tall as `height` says and draws nothing (the card covers
    // it). An invalid index: no card.
    void setCardRow(const QPersistentModelIndex& index, std::function<int()> height)
    {
        m_cardRow = index;
        m_cardHeight = std::move(height);
    }
    const QPersistentModelIndex& cardRow() const { return m_cardRow; }

    // Where the parts of a line lie for a given option rectangle.
    struct Hit {
        enum Kind { None, Checkbox, Link, Title, Recurrence, Notes, Source, NoteHeading, Overdue, OverdueButton };
        Kind kind = None;
        std::optional<QUrl> url; // Link, NoteHeading
    };
    Hit hitTest(const QStyleOptionViewItem& option, const QModelIndex& index, const QPointF& point) const;

    // Fixed heights (points) of the kinds of lines.
    int taskRowHeight() const { return m_taskHeight; }
    int headingHeight() const { return m_headingHeight; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Measures the fonts again (after a font or style change).
    void remeasure();

Q_SIGNALS:
    void toggleRequested(int row);
    void linkActivated(const QUrl& url);
    void noteHeadingActivated(const QUrl& note);
    void overdueToggled();
    // The Overdue heading's button was clicked: pressed, and released over it.
    void overdueButtonPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Layout;
    Layout layoutTask(const QStyleOptionViewItem& option, const TaskListModel& model, int row) const;
    void paintTask(QPainter& painter, const QStyleOptionViewItem& option, const TaskListModel& model, int row) const;
    void paintHeading(QPainter& painter, const QStyleOptionViewItem& option, const TaskListModel& model, int row) const;
    void pressOverdueButton(const QStyleOptionViewItem& option);
    void releaseOverdueButton();
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QColor tint(StatusGlyph::Tint tint) const;

    QPointer<StyleState> m_style;
    RowMarks m_marks;
    std::optional<TaskRef> m_selection;
    bool m_overdueExpanded = false;
    int m_dropRow = -1;
    int m_forcedHover = -1;
    std::optional<TrailingButton> m_overdueButton;
    GivePress m_overdueGive;
    // While the button is held: the view's viewport it was pressed in (watched for the release) and where.
    QPointer<QWidget> m_pressViewport;
    QRectF m_pressRect;
    QPointer<RowMotion> m_motion;
    QPointer<ListSpring> m_spring;
    QPersistentModelIndex m_cardRow;
    std::function<int()> m_cardHeight;

    QFont m_bodyFont;
    QFont m_metaFont;
    QFont m_chipFont;
    QFont m_headingFont;
    QFont m_detailFont;
    int m_taskHeight = 32;
    int m_headingHeight = 50;
};

} // namespace zembra
