/*
 * Draws the lines of a task list and turns mouse events on them into signals, with no widget per
 * row. The geometry of a task row is worked out afresh by layoutTask on each call, and painting,
 * hit testing and tooltips read the same rectangles from it; overdueButtonRect plays that part for
 * the button on a heading. Fonts and fixed heights come from remeasure, which must have run before
 * anything is measured or painted. A click goes from editorEvent through hitTest to a signal,
 * except on the Overdue button, where an event filter on the viewport follows the held press until
 * it ends.
 */
#include "views/TaskRowView.h"

#include "app/style/Icons.h"
#include "app/style/Tokens.h"
#include "views/ListSpring.h"
#include "views/RowMotion.h"
#include "views/TaskListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>
#include <cmath>

namespace zembra {

namespace {

// At depth 0 a row's title starts at 8 + 24 + 8 = 40, the sum of kLeading, kCheckbox and kGap.
// kHeadingTextLeft repeats that 40 by hand, so a change to one of the three must be carried over
// to it.
constexpr qreal kLeading = 8; // before the checkbox
constexpr qreal kTrailing = 12;
constexpr qreal kCheckbox = 24;
constexpr qreal kGap = 8;
constexpr qreal kDepthIndent = 28;
constexpr qreal kBadgeSpacing = 9;
constexpr qreal kChipSpacing = 5;
constexpr qreal kBadgeIcon = 13;
constexpr qreal kSourceMaxWidth = 150;
constexpr qreal kHeadingTextLeft = 40; // the heading's title lines up with the rows' titles
constexpr qreal kHeadingTop = 22;

// A tooltip that shows exactly the given text: escaped and marked as rich text, so nothing in it is taken
// for markup.
QString plainToolTip(const QString& text)
{
    // With pre-wrap, line breaks and runs of spaces in the text survive, which rich text would
    // otherwise fold into single spaces, while long lines still wrap.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QColor withAlpha(QColor color, qreal alpha)
{
    // The alpha is multiplied, not replaced, so a colour that is already translucent stays so: 0.5
    // with a factor of 0.13 gives 0.065.
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

} // namespace

// The geometry of one task row, in the coordinates of option.rect. It lives only for the call that
// asked for it, so it cannot go stale when the model, the width or the fonts change.
struct TaskRowView::Layout {
    QRectF line;
    QRectF checkbox;
    QRectF title;
    // The format ranges and links in here count characters of the full title, not of `shown`;
    // whoever uses them with an elided title has to clip them first.
    TitleText text;
    QString shown; // the title as drawn (elided when it does not fit)
    bool elided = false;
    // A badge is drawn in one of three ways, tested in this order by paintTask: as a chip, as a
    // symbol, or as plain text.
    struct Badge {
        Hit::Kind kind = Hit::None;
        QRectF rect;
        QString text;
        QString symbol;
        // Left invalid unless the badge has a colour of its own; paintTask then falls back to the
        // secondary ink.
        QColor color;
        bool chip = false;
        bool elided = false;
        // The text for the tooltip; helpEvent shows it for a source label only when the label was
        // cut.
        QString full;
    };
    QList<Badge> badges;
};

TaskRowView::TaskRowView(QObject* parent, StyleState* style)
    : QStyledItemDelegate(parent)
    , m_style(style)
    , m_overdueGive(this, style)
{
    // The button is only painted, so each change of its scale has to repaint the part of the
    // viewport it lies in. The margin of 2 takes in the antialiased edge.
    connect(&m_overdueGive, &GivePress::changed, this, [this] {
        if (m_pressViewport)
            m_pressViewport->update(m_pressRect.toAlignedRect().adjusted(-2, -2, 2, 2));
    });
    // Without this first measuring, sizeHint would answer with the default heights and painting
    // would use default fonts.
    remeasure();
}

void TaskRowView::pressOverdueButton(const QStyleOptionViewItem& option)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view)
        return;
    // Ends a press that is still held, so the filter comes off the old viewport before
    // m_pressViewport points to another one.
    releaseOverdueButton();
    // The release may land anywhere (the viewport holds the pointer until then), so the viewport is watched.
    m_pressViewport = view->viewport();
    // Fixed at the moment of the press: later moves and the release are tested against this
    // rectangle, not against a newly computed one.
    m_pressRect = overdueButtonRect(QRectF(option.rect));
    m_pressViewport->installEventFilter(this);
    // Comes after the viewport and rectangle are stored, because the handler for
    // GivePress::changed needs both to repaint.
    m_overdueGive.setPressed(true);
}

void TaskRowView::releaseOverdueButton()
{
    // The QPointer is null when no press is held or the viewport has been destroyed, so this
    // method may be called at any time.
    if (m_pressViewport)
        m_pressViewport->removeEventFilter(this);
    // Done while m_pressViewport is still set, so a change signalled during the call can still
    // repaint the button.
    m_overdueGive.setPressed(false);
    if (m_pressViewport)
        m_pressViewport->update(m_pressRect.toAlignedRect().adjusted(-2, -2, 2, 2));
    m_pressViewport = nullptr;
}

bool TaskRowView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pressViewport)
        return QStyledItemDelegate::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        // Like a button, it stands up again while the pointer is off it.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_overdueGive.setPressed(m_pressRect.contains(mouse->position()));
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Letting go of another mouse button does not end the press; the filter stays until the
        // left one comes up.
        if (mouse->button() != Qt::LeftButton)
            break;
        // Taken before the press is torn down. The signal goes out last, so its receivers find the
        // filter removed and the button up, and may change the button or the list.
        const bool over = m_pressRect.contains(mouse->position());
        releaseOverdueButton();
        if (over)
            Q_EMIT overdueButtonPressed();
        break;
    }
    // When the viewport is hidden or loses focus, the release may not arrive here. The press is
    // then dropped without a click.
    case QEvent::Hide:
    case QEvent::FocusOut:
        releaseOverdueButton();
        break;
    default:
        break;
    }
    // The filter only watches: returning false lets the viewport handle the same event as usual.
    return false;
}

// Fills the fonts and both fixed heights together, since the heights are derived from the fonts.
// It emits no signal, so telling the view to lay out its rows again is up to the caller.
void TaskRowView::remeasure()
{
    m_bodyFont = makeFont(FontToken::rowText);
    m_metaFont = makeFont(FontToken::count);
    m_chipFont = makeFont(FontToken::badge);
    m_headingFont = makeFont(FontToken::sectionTitle);
    m_detailFont = makeFont(FontToken::count);
    // The text height is rounded up and given 8 of padding, but a row is never lower than 32: a
    // height of 19.2 gives 20 + 8 = 28 and so 32, a height of 25.5 gives 34.
    m_taskHeight = std::max(32, int(std::ceil(QFontMetricsF(m_bodyFont).height())) + 8);
    // The terms after the title are the gap of 5, the hairline of 1 and 4 below it, matching where
    // paintHeading draws. A title 17.5 high gives 22 + 17.5 + 10 = 49.5, rounded up to 50.
    m_headingHeight = int(std::ceil(kHeadingTop + QFontMetricsF(m_headingFont).height() + 5 + 1 + 4));
}

QSize TaskRowView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast succeeds only when the view shows a TaskListModel directly; an index from a proxy
    // model falls back to the plain delegate.
    const auto* model = qobject_cast<const TaskListModel*>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    // Tested before the kind of line, since the card's height replaces the fixed one. The width of
    // 1 is nominal: painting takes its width from option.rect.
    if (m_cardRow.isValid() && m_cardHeight && index == m_cardRow)
        return { 1, m_cardHeight() };
    const ListRow& line = model->row(index.row());
    if (line.isTask())
        return { 1, m_taskHeight };
    // A section without a heading still has a line of its own, which serves as a gap: 16 high for
    // the first section, 22 for later ones. paintHeading leaves it blank.
    if (model->sections()[line.section].heading.kind == ListSection::Heading::Kind::None)
        return { 1, line.firstSection ? 16 : 22 };
    return { 1, m_headingHeight };
}

QColor TaskRowView::tint(StatusGlyph::Tint tint) const
{
    const StyleState& s = style();
    switch (tint) {
    case StatusGlyph::Tint::Accent:
        return s.accent();
    case StatusGlyph::Tint::Late:
        return s.color(ColorToken::urgent());
    case StatusGlyph::Tint::Today:
        return s.color(ColorToken::attention());
    case StatusGlyph::Tint::Ring:
        return s.color(ColorToken::checkboxRing());
    case StatusGlyph::Tint::Red70:
        return withAlpha(s.color(SystemColor::red()), 0.7);
    case StatusGlyph::Tint::Blue:
        return s.color(SystemColor::blue());
    case StatusGlyph::Tint::Orange:
        return s.color(SystemColor::orange());
    case StatusGlyph::Tint::Purple:
        return s.color(SystemColor::purple());
    case StatusGlyph::Tint::Red:
        return s.color(SystemColor::red());
    case StatusGlyph::Tint::Secondary:
        return s.color(ColorToken::inkSecondary());
    case StatusGlyph::Tint::White:
        return Qt::white;
    }
    // The switch has no default, so a compiler can warn when an enumerator has no case. A value
    // without one ends here and gets the normal ink.
    return s.color(ColorToken::ink());
}

// The badges are collected in reading order, then placed backwards from the trailing end, and the
// title gets the room that remains. The row must be a task, because line.block is dereferenced
// without a check; callers test isTask or a hit kind that only task rows give.
TaskRowView::Layout TaskRowView::layoutTask(
    const QStyleOptionViewItem& option, const TaskListModel& model, int row) const
{
    const ListRow& line = model.row(row);
    const TaskBlock& block = *line.block;
    Layout out;
    const QRectF rect = QRectF(option.rect);
    const bool rtl = option.direction == Qt::RightToLeft;
    out.line = rect.adjusted(rtl ? 0 : line.depth * kDepthIndent, 0, rtl ? -line.depth * kDepthIndent : 0, 0);
    const qreal midY = out.line.center().y();
    const qreal left = out.line.left() + kLeading;
    out.checkbox = QRectF(left, midY - kCheckbox / 2, kCheckbox, kCheckbox);

    // Badges, laid out from the trailing end.
    const QStringList chips = chipTags(block, line.task);
    QList<Layout::Badge> badges;
    const QFontMetricsF meta(m_metaFont);
    const QFontMetricsF chipMetrics(m_chipFont);
    for (const QString& tag : chips) {
        Layout::Badge chip;
        // hitTest passes over badges of kind Title, so a press on a chip gives no target and
        // editorEvent leaves it to the view.
        chip.kind = Hit::Title;
        chip.text = u'#' + tag;
        chip.chip = true;
        // The 14 extra leaves 7 on each side of the text for the round ends of the capsule.
        chip.rect.setSize(QSizeF(chipMetrics.horizontalAdvance(chip.text) + 14, chipMetrics.height() + 2));
        badges.append(chip);
    }
    if (const auto rule = block.recurrence(line.task)) {
        Layout::Badge b;
        b.kind = Hit::Recurrence;
        b.symbol = QStringLiteral("repeat");
        b.full = rule->toString();
        b.rect.setSize(QSizeF(kBadgeIcon, kBadgeIcon));
        badges.append(b);
    }
    if (block.descriptionLineCount(line.task) > 0) {
        Layout::Badge b;
        b.kind = Hit::Notes;
        b.symbol = QStringLiteral("text.alignleft");
        b.full = QStringLiteral("Has notes");
        b.rect.setSize(QSizeF(kBadgeIcon, kBadgeIcon));
        badges.append(b);
    }
    if (line.sourceLabel) {
        Layout::Badge b;
        b.kind = Hit::Source;
        b.full = *line.sourceLabel;
        // A label 220 wide is cut in the middle to fit 150, keeping its start and its end.
        // Comparing the two strings then tells whether a tooltip has anything to add.
        b.text = meta.elidedText(b.full, Qt::ElideMiddle, kSourceMaxWidth);
        b.elided = b.text != b.full;
        b.rect.setSize(QSizeF(std::min(kSourceMaxWidth, meta.horizontalAdvance(b.text)), meta.height()));
        badges.append(b);
    }
    if (model.list().kind() != TaskList::Upcoming) {
        if (const auto due
            = rowDueLabel(block, line.task, model.list().kind() == TaskList::Today, model.today(), model.locale())) {
            // The kind stays Hit::None, so a press on the due label is left to the view like one
            // on an empty part of the row.
            Layout::Badge b;
            b.text = due->text;
            b.color = due->tone == DueTone::Late ? style().ink(Ink::Urgent)
                : due->tone == DueTone::Today    ? style().ink(Ink::Attention)
                                                 : style().color(ColorToken::inkSecondary());
            b.rect.setSize(QSizeF(meta.horizontalAdvance(b.text), meta.height()));
            badges.append(b);
        }
    }
    const qreal titleLeft = out.checkbox.right() + kGap;
    qreal x = out.line.right() - kTrailing;
    // In a narrow row the leading badges (tags first) give way: none starts left of the title.
    for (;;) {
        // Each pass starts again from the trailing edge. Otherwise x would keep moving left from
        // the previous pass and the remaining badges would be misplaced.
        x = out.line.right() - kTrailing;
        // Example with a line from 0 to 300 and a chip 40 wide, a symbol of 13 and a due label of
        // 60: x starts at 288, the label lands at 228, the symbol at 228 - 9 - 13 = 206, and the
        // chip at 206 - 9 - 3 - 40 = 154.
        for (qsizetype i = badges.size() - 1; i >= 0; --i) {
            Layout::Badge& b = badges[i];
            // The chips were appended first and so form one run at the front; only the last of
            // them gets the extra space towards the other badges or the edge.
            const bool lastChip = b.chip && (i + 1 == badges.size() || !badges[i + 1].chip);
            if (lastChip)
                x -= 3; // the chips' trailing padding
            x -= b.rect.width();
            b.rect.moveTopLeft(QPointF(x, midY - b.rect.height() / 2));
            // Looks at the neighbour on the left, which is placed next: two chips stand 5 apart,
            // other pairs 9.
            const bool nextIsChip = i > 0 && badges[i - 1].chip && b.chip;
            x -= nextIsChip ? kChipSpacing : kBadgeSpacing;
        }
        // The first badge is the leftmost, so testing it is enough. Each failed pass removes one
        // badge, so the loop ends at the latest when none is left.
        if (badges.isEmpty() || badges.first().rect.left() >= titleLeft)
            break;
        badges.removeFirst();
    }
    out.badges = badges;
    // After the loop x lies one kBadgeSpacing left of the first badge. Adding it back gives the
    // badge's edge, and 12 is kept free before it: with the chip at 154, x is 145 and the title
    // may reach 142.
    const qreal badgesLeft = badges.isEmpty() ? out.line.right() - kTrailing : x + kBadgeSpacing - 12;

    // The title takes what is left, truncated at its end.
    const qreal titleWidth = std::max<qreal>(0, badgesLeft - titleLeft);
    out.text = titleText(block.text(line.task).toString(), chips);
    const QFontMetricsF body(m_bodyFont);
    out.shown = out.text.text;
    // The full text is kept in out.text for the tooltip and the link ranges; only `shown` is
    // shortened, and it then ends in an ellipsis.
    if (body.horizontalAdvance(out.shown) > titleWidth) {
        out.shown = body.elidedText(out.text.text, Qt::ElideRight, titleWidth);
        out.elided = true;
    }
    out.title = QRectF(titleLeft, midY - body.height() / 2, titleWidth, body.height());
    if (rtl) {
        const auto mirror = [&](QRectF r) {
            r.moveLeft(rect.left() + rect.right() - r.right());
            return r;
        };
        out.checkbox = mirror(out.checkbox);
        out.title = mirror(out.title);
        for (Layout::Badge& b : out.badges)
            b.rect = mirror(b.rect);
    }
    return out;
}

void TaskRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const TaskListModel*>(index.model());
    if (!model)
        return QStyledItemDelegate::paint(painter, option, index);
    if (m_cardRow.isValid() && index == m_cardRow)
        return; // the open card stands here
    // The view uses the same painter for the rows that follow, so the transform, opacity, pen and
    // font set from here on must be undone.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_spring && m_spring->isAnimating() && model->row(index.row()).isTask()) {
        const QString& id = model->row(index.row()).id;
        painter->translate(0, m_spring->offset(id));
        painter->setOpacity(painter->opacity() * m_spring->opacity(id));
    }
    if (model->row(index.row()).isTask())
        paintTask(*painter, option, *model, index.row());
    else
        paintHeading(*painter, option, *model, index.row());
    painter->restore();
}

void TaskRowView::setMotion(RowMotion* motion)
{
    m_motion = motion;
}

void TaskRowView::setListSpring(ListSpring* spring)
{
    m_spring = spring;
}

void TaskRowView::paintTask(
    QPainter& painter, const QStyleOptionViewItem& option, const TaskListModel& model, int row) const
{
    const ListRow& line = model.row(row);
    const TaskBlock& block = *line.block;
    const Layout layout = layoutTask(option, model, row);
    const StyleState& s = style();
    const bool completing = m_marks.completingIDs.contains(line.id);
    const TaskStatus::Kind status = block.statusKind(line.task);
    const bool closed = block.isClosed(line.task);
    const bool selected = m_selection && *m_selection == model.ref(row);
    // A forced row outranks the pointer: while one is set, the row under the mouse does not look
    // hovered unless it is that row.
    const bool hovered = m_forcedHover >= 0 ? m_forcedHover == row : bool(option.state & QStyle::State_MouseOver);

    // Background: accent at 13 % when selected or a drop target, the hover fill when hovered; selection and
    // hover fade in and out.
    const auto animated = [this, &line](RowMotion::Part part, bool on) {
        // The state is reported at each paint and the answer is used as an amount from 0 to 1.
        // Without a RowMotion the amount jumps straight to either end.
        return m_motion ? m_motion->observe(line.id, part, on) : (on ? 1.0 : 0.0);
    };
    const qreal hover = animated(RowMotion::Hover, hovered);
    // A drop target gets the full tint at once; its selection state is not reported to the
    // RowMotion in that paint.
    const qreal selection = m_dropRow == row ? 1.0 : animated(RowMotion::Selection, selected);
    QPainterPath background;
    background.addRoundedRect(layout.line, 8, 8);
    if (hover > 0 && selection < 1) {
        const QColor hoverFill = s.color(ColorToken::hoverFill());
        // The hover fill gives way as the accent comes in, so the two do not add up. With hover at
        // 1 and selection at 0.25, the fill has 0.75 of its strength and the accent an alpha of
        // 0.13 × 0.25 = 0.0325.
        painter.fillPath(background, withAlpha(hoverFill, hover * (1 - selection)));
    }
    if (selection > 0)
        painter.fillPath(background, withAlpha(s.accent(), 0.13 * selection));

    painter.setOpacity(closed && !completing ? 0.6 : 1.0);

    // The status glyph.
    const StatusGlyph glyph = statusGlyph(status, block.priority(line.task), completing);
    const QPointF centre = layout.checkbox.center();
    // The filled check comes and goes fading, scaled from 0.6 about the centre.
    const qreal check = animated(RowMotion::Check, glyph.kind == StatusGlyph::Kind::Check);
    const auto paintCheck = [&](const QColor& color, const QString& symbol) {
        painter.save();
        painter.setOpacity(painter.opacity() * check);
        painter.translate(centre);
        // Scaling after the move to the centre keeps the disc in place: at a check of 0.5 the
        // factor is 0.8 and the radius shrinks from 7.5 to 6.
        painter.scale(0.6 + 0.4 * check, 0.6 + 0.4 * check);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(0, 0), 7.5, 7.5);
        Icons::paint(painter, QPointF(0, 0), 9, symbol, Qt::white);
        painter.restore();
    };
    // A task that was just reopened already has another glyph while its check is still fading. The
    // old check is drawn first, with a fixed colour and symbol because the glyph no longer
    // describes one, and the new glyph goes on top.
    if (glyph.kind != StatusGlyph::Kind::Check && check > 0)
        paintCheck(s.accent(), QStringLiteral("checkmark"));
    switch (glyph.kind) {
    case StatusGlyph::Kind::Check:
        paintCheck(tint(glyph.tint), glyph.symbol);
        break;
    case StatusGlyph::Kind::Ring: {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(tint(glyph.tint), glyph.lineWidth));
        // The pen is centred on the outline, so half its width is taken off the radius. A width of
        // 1.5 gives 6.75, and the outer edge meets the 7.5 of the filled disc.
        const qreal r = 7.5 - glyph.lineWidth / 2;
        painter.drawEllipse(centre, r, r);
        break;
    }
    case StatusGlyph::Kind::Symbol:
        Icons::paint(painter, centre, 15, glyph.symbol, tint(glyph.tint));
        break;
    }

    // The title, with its formatting and links, and the strike line.
    const QColor titleColor = s.color(closed || completing ? ColorToken::inkSecondary() : ColorToken::ink());
    QTextLayout text(layout.shown, m_bodyFont);
    text.setTextOption(QTextOption(Qt::AlignLeft | Qt::AlignVCenter));
    QList<QTextLayout::FormatRange> formats;
    for (QTextLayout::FormatRange range : layout.text.formats) {
        // Ranges count characters of the full title, so one that begins behind the cut has nothing
        // to format.
        if (range.start >= layout.shown.size())
            continue;
        // With 20 characters shown, a range from 15 of length 10 is shortened to 5.
        range.length = std::min<int>(range.length, int(layout.shown.size()) - range.start);
        if (range.format.isAnchor()) {
            range.format.setForeground(s.accent());
            range.format.setFontUnderline(true);
        }
        if (range.format.fontFixedPitch()) {
            // A code span: the fixed-pitch face on a quiet wash.
            range.format.setFontFamilies({ QFontDatabase::systemFont(QFontDatabase::FixedFont).family() });
            range.format.setBackground(s.color(ColorToken::quietFill()));
        }
        formats.append(range);
    }
    text.setFormats(formats);
    text.beginLayout();
    QTextLine textLine = text.createLine();
    // Only one line is created, so a word that wrapped would not be drawn at all. The extra 1
    // keeps a rounding difference from causing that.
    if (textLine.isValid())
        textLine.setLineWidth(layout.title.width() + 1);
    text.endLayout();
    painter.setPen(titleColor);
    // The width of the text itself rather than of its rectangle: the strike line must not run on
    // into the empty space, and right-to-left text is placed by it.
    const qreal drawnWidth = textLine.isValid() ? std::min(textLine.naturalTextWidth(), layout.title.width()) : 0;
    const qreal textTop = layout.title.center().y() - (textLine.isValid() ? textLine.height() / 2 : 0);
    const bool rtl = option.direction == Qt::RightToLeft;
    const qreal textLeft = rtl ? layout.title.right() - drawnWidth : layout.title.left();
    text.draw(&painter, QPointF(textLeft, textTop));
    // The strike line grows from the reading start when a task is ticked, and shrinks back when it reopens.
    const qreal strike
        = animated(RowMotion::Strike, status == TaskStatus::Done || status == TaskStatus::Cancelled || completing);
    if (strike > 0) {
        const qreal width = drawnWidth * strike;
        // For text 80 wide and a strike of 0.5, the bar covers the left 40, or the right 40 when
        // reading starts at the right.
        const qreal left = rtl ? textLeft + drawnWidth - width : textLeft;
        painter.fillRect(
            QRectF(left, std::round(layout.title.center().y()), width, 1), s.color(ColorToken::inkSecondary()));
    }

    // Badges.
    const QColor secondary = s.color(ColorToken::inkSecondary());
    for (const Layout::Badge& b : layout.badges) {
        if (b.chip) {
            QPainterPath capsule;
            // The inset of half a pixel keeps the outer half of the 1 wide border inside the badge
            // and its straight edges on pixel centres, where they look sharp.
            const QRectF r = b.rect.adjusted(0.5, 0.5, -0.5, -0.5);
            capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
            painter.fillPath(capsule, s.color(ColorToken::hoverFill()));
            painter.setPen(QPen(s.color(ColorToken::hairline()), 1));
            painter.drawPath(capsule);
            painter.setFont(m_chipFont);
            painter.setPen(secondary);
            painter.drawText(b.rect, Qt::AlignCenter | Qt::TextSingleLine, b.text);
        } else if (!b.symbol.isEmpty()) {
            Icons::paint(painter, b.rect.center(), kBadgeIcon, b.symbol, secondary);
        } else {
            painter.setFont(m_metaFont);
            painter.setPen(b.color.isValid() ? b.color : secondary);
            painter.drawText(b.rect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, b.text);
        }
    }
}

QRectF TaskRowView::overdueButtonRect(const QRectF& line) const
{
    // An empty rectangle contains no point and is not valid, so hitTest and paintHeading need no
    // separate test for a missing button.
    if (!m_overdueButton)
        return {};
    const QFontMetricsF meta(m_metaFont);
    const qreal width = meta.horizontalAdvance(m_overdueButton->text) + 20;
    const qreal height = meta.height() + 8;
    // The button is centred on the heading's text, not on the line, which has more room above than
    // below. With a title 18 high the centre is at 22 + 9 = 31, and a button 22 high spans 20 to
    // 42.
    const qreal textCentre = line.top() + kHeadingTop + QFontMetricsF(m_headingFont).height() / 2;
    return QRectF(line.right() - 12 - width, textCentre - height / 2, width, height);
}

void TaskRowView::paintHeading(
    QPainter& painter, const QStyleOptionViewItem& option, const TaskListModel& model, int row) const
{
    const ListSection& section = model.section(row);
    const ListSection::Heading& heading = section.heading;
    if (heading.kind == ListSection::Heading::Kind::None)
        return;
    const StyleState& s = style();
    const QRectF rect(option.rect);
    const bool overdue = heading.kind == ListSection::Heading::Kind::Overdue;
    const QColor color = s.ink(overdue ? Ink::Urgent : Ink::Accent);
    const QFontMetricsF titleMetrics(m_headingFont);
    const QRectF titleRow(rect.left() + kHeadingTextLeft, rect.top() + kHeadingTop,
        rect.width() - kHeadingTextLeft - 12, titleMetrics.height());
    const QString title = overdue ? QStringLiteral("Overdue") : heading.title;
    const QString detail = overdue ? QString::number(heading.count) : heading.detail.value_or(QString());
    const QRectF buttonRect = overdue ? overdueButtonRect(rect) : QRectF();
    // The title and detail share the space up to here. On a heading 400 wide, a button of 70
    // starts at 318 and this edge is 310.
    const qreal trailing = buttonRect.isValid() ? buttonRect.left() - 8 : titleRow.right();

    // The title is served first and the detail gets the remainder: a title 60 wide ends at 100,
    // and with an edge of 310 the detail runs from 108 to 302.
    const qreal titleWidth = std::min(titleMetrics.horizontalAdvance(title), trailing - titleRow.left());
    painter.setFont(m_headingFont);
    painter.setPen(color);
    painter.drawText(QRectF(titleRow.left(), titleRow.top(), titleWidth, titleRow.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        titleMetrics.elidedText(title, Qt::ElideRight, titleWidth));
    if (!detail.isEmpty()) {
        const QFontMetricsF detailMetrics(m_detailFont);
        const qreal left = titleRow.left() + titleWidth + 8;
        // When the title fills the line the remainder is negative; 0 then stands for no room.
        const qreal width = std::max<qreal>(0, trailing - 8 - left);
        painter.setFont(m_detailFont);
        painter.setPen(s.color(ColorToken::inkSecondary()));
        // The detail is cut at its start: the end of a folder path says most.
        painter.drawText(QRectF(left, titleRow.top(), width, titleRow.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            detailMetrics.elidedText(detail, Qt::ElideLeft, width));
    }
    if (overdue) {
        painter.save();
        // The centre comes to 40 - 32 + 12 = 20, the same as that of a checkbox at depth 0 (8 +
        // 12), so the chevron stands in the checkboxes' column.
        const QPointF centre(rect.left() + kHeadingTextLeft - 32 + 12, titleRow.center().y());
        painter.translate(centre);
        // The origin already lies on the chevron's centre, so it turns in place, from pointing
        // right to pointing down.
        if (m_overdueExpanded)
            painter.rotate(90);
        Icons::paint(painter, QPointF(0, 0), 10, QStringLiteral("chevron.right"), color);
        painter.restore();
        if (buttonRect.isValid()) {
            const qreal give = m_overdueGive.scale();
            painter.save();
            // Moving to the centre, scaling and moving back shrinks the button around its middle.
            // Only the drawing shrinks; the area that takes presses stays the full rectangle.
            painter.translate(buttonRect.center());
            painter.scale(give, give);
            painter.translate(-buttonRect.center());
            QPainterPath capsule;
            capsule.addRoundedRect(buttonRect, buttonRect.height() / 2, buttonRect.height() / 2);
            painter.fillPath(capsule, withAlpha(s.accent(), 0.13));
            painter.setFont(m_metaFont);
            painter.setPen(s.ink(Ink::Accent));
            painter.drawText(buttonRect, Qt::AlignCenter | Qt::TextSingleLine, m_overdueButton->text);
            painter.restore();
        }
    }
    // The hairline under the heading, from the title's start.
    painter.fillRect(QRectF(titleRow.left(), titleRow.bottom() + 5, rect.right() - titleRow.left(), 1),
        s.color(ColorToken::hairline()));
}

// The point must be in the same coordinates as option.rect. The checkbox is tested first, then the
// badges, then the title with its links; a point outside them gives Hit::None.
TaskRowView::Hit TaskRowView::hitTest(
    const QStyleOptionViewItem& option, const QModelIndex& index, const QPointF& point) const
{
    const auto* model = qobject_cast<const TaskListModel*>(index.model());
    if (!model || !index.isValid())
        return {};
    const ListRow& line = model->row(index.row());
    if (!line.isTask()) {
        const ListSection::Heading& heading = model->section(index.row()).heading;
        switch (heading.kind) {
        case ListSection::Heading::Kind::None:
            return {};
        case ListSection::Heading::Kind::Overdue:
            // Tested before the rest of the heading, which toggles the group wherever it is
            // pressed.
            if (overdueButtonRect(QRectF(option.rect)).contains(point))
                return { Hit::OverdueButton, std::nullopt };
            return { Hit::Overdue, std::nullopt };
        case ListSection::Heading::Kind::Title:
            if (heading.note)
                return { Hit::NoteHeading, heading.note };
            return {};
        }
        return {};
    }
    const Layout layout = layoutTask(option, *model, index.row());
    if (layout.checkbox.contains(point))
        return { Hit::Checkbox, std::nullopt };
    for (const Layout::Badge& b : layout.badges) {
        if (b.rect.contains(point) && b.kind != Hit::Title)
            return { b.kind, std::nullopt };
    }
    if (layout.title.contains(point)) {
        if (!layout.text.links.isEmpty()) {
            QTextLayout text(layout.shown, m_bodyFont);
            text.beginLayout();
            QTextLine textLine = text.createLine();
            textLine.setLineWidth(layout.title.width() + 1);
            text.endLayout();
            // The text is drawn against the right edge in a right-to-left row, so x counts from
            // where it starts there: with a title ending at 300 and text 80 wide, a point at 230
            // gives 10.
            const qreal x = option.direction == Qt::RightToLeft
                ? point.x() - (layout.title.right() - std::min(textLine.naturalTextWidth(), layout.title.width()))
                : point.x() - layout.title.left();
            // Behind the end of the text xToCursor would still answer with the nearest position,
            // and a link at the end of a title would react in the empty space after it.
            if (x <= textLine.naturalTextWidth()) {
                // CursorOnCharacter asks for the character under the point; the default picks the
                // nearest gap between two, which in a character's right half is already the next
                // one.
                const int position = textLine.xToCursor(x, QTextLine::CursorOnCharacter);
                // The last character of an elided title is the ellipsis, but its position is also
                // that of a real character in the full text. With 20 characters shown, only 0 to
                // 18 may be looked up as links.
                if (position < layout.shown.size() - (layout.elided ? 1 : 0)) {
                    if (const auto url = layout.text.linkAt(position))
                        return { Hit::Link, url };
                }
            }
        }
        return { Hit::Title, std::nullopt };
    }
    return {};
}

bool TaskRowView::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Hit hit = hitTest(option, index, mouse->position());
    switch (hit.kind) {
    case Hit::Checkbox:
        // The second press of a double click arrives as MouseButtonDblClick, so it is taken
        // without ticking the task a second time.
        if (type == QEvent::MouseButtonPress)
            Q_EMIT toggleRequested(index.row());
        return true;
    case Hit::Link:
        if (type == QEvent::MouseButtonRelease && hit.url)
            Q_EMIT linkActivated(*hit.url);
        return true;
    case Hit::NoteHeading:
        if (type == QEvent::MouseButtonRelease && hit.url)
            Q_EMIT noteHeadingActivated(*hit.url);
        return true;
    case Hit::Overdue:
        if (type == QEvent::MouseButtonPress)
            Q_EMIT overdueToggled();
        return true;
    case Hit::OverdueButton:
        // Pressing gives; the click comes with the release over the button (see eventFilter).
        if (type == QEvent::MouseButtonPress)
            pressOverdueButton(option);
        return true;
    // Titles, badges and empty space are not taken here, so the view can select or open the row.
    default:
        return false;
    }
}

bool TaskRowView::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto* model = qobject_cast<const TaskListModel*>(index.model());
    if (!model || !event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString tip;
    const Hit hit = hitTest(option, index, event->pos());
    switch (hit.kind) {
    case Hit::NoteHeading:
        // hitTest gives this kind only together with the heading's note, so the url has a value
        // here.
        tip = QStringLiteral("Open \u201C") + model->notePath(*hit.url) + QStringLiteral("\u201D");
        break;
    case Hit::OverdueButton:
        tip = m_overdueButton ? m_overdueButton->toolTip : QString();
        break;
    case Hit::Recurrence:
    case Hit::Notes:
    case Hit::Source:
    case Hit::Title: {
        const Layout layout = layoutTask(option, *model, index.row());
        if (hit.kind == Hit::Title) {
            if (layout.elided)
                tip = layout.text.text;
            break;
        }
        for (const Layout::Badge& b : layout.badges) {
            // The symbols for recurrence and notes explain themselves on hover each time, while a
            // source label does so only when part of it is missing from the row.
            if (b.kind == hit.kind && (b.kind != Hit::Source || b.elided))
                tip = b.full;
        }
        break;
    }
    default:
        break;
    }
    // Hiding takes away a tip left over from another spot. Returning true marks the event as
    // handled, so no default tooltip is looked up.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // The rectangle ties the tip to this row: Qt hides it once the pointer leaves that area.
    QToolTip::showText(event->globalPos(), plainToolTip(tip), view, option.rect);
    return true;
}

} // namespace zembra
