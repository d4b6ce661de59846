/*
 * Builds labels, input fields, rows and grouped cards for a form and colours them from a
 * StyleState. Building and colouring are separate steps: label() stores its tone as a property,
 * and applyLook() later walks the finished widget tree, so widgets added or a style changed
 * afterwards need another call. applyLook() also runs styleFields(), which puts style sheets on
 * the inputs and an arrow on each combo box. MiddleElidedLabel lays out its own text, and both its
 * height and its painting go through fitted(), so they agree on the cut.
 */
#include "setup/FormParts.h"

#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "app/style/StyleState.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

namespace zembra::form {

namespace {

const char* const kToneProperty = "textTone";

QColor toneColor(Tone tone, const StyleState& style)
{
    switch (tone) {
    case Tone::Primary:
        return style.color(ColorToken::ink());
    case Tone::Secondary:
        return style.color(ColorToken::inkSecondary());
    case Tone::Attention:
        return style.ink(Ink::Urgent);
    }
    // Reached by a value outside the enumeration, which is possible because the tone is cast back
    // from an int property.
    return style.color(ColorToken::ink());
}

// Keeps surrogate pairs whole when a text is cut at `index`.
qsizetype safeCut(const QString& text, qsizetype index)
{
    // Moves an index that falls inside a pair to the pair's start: with a pair at 3 and 4, a cut
    // at 4 becomes 3. Both ends of the text are left as they are.
    if (index > 0 && index < text.size() && text[index].isLowSurrogate())
        return index - 1;
    return index;
}

} // namespace

QLabel* label(const QString& text, const FontSpec& font, Tone tone, QWidget* parent)
{
    auto* result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->setFont(makeFont(font));
    // No colour is set yet; applyLook() reads this property and picks one for the current style.
    result->setProperty(kToneProperty, static_cast<int>(tone));
    return result;
}

QLabel* wrappedLabel(const QString& text, const FontSpec& font, Tone tone, QWidget* parent)
{
    QLabel* result = label(text, font, tone, parent);
    result->setWordWrap(true);
    result->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    return result;
}

void applyLook(QWidget* root, const StyleState& style)
{
    const QColor ink = style.color(ColorToken::ink());
    const QColor secondary = style.color(ColorToken::inkSecondary());
    // Starts from the root's own palette, so roles not set below keep their colours.
    QPalette palette = root->palette();
    for (QPalette::ColorGroup colorGroup : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(colorGroup, QPalette::WindowText, ink);
        palette.setColor(colorGroup, QPalette::Text, ink);
        palette.setColor(colorGroup, QPalette::ButtonText, ink);
        palette.setColor(colorGroup, QPalette::PlaceholderText, secondary);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    // Without a group argument setColor() covers the active, inactive and disabled groups
    // together.
    palette.setColor(QPalette::Base, style.color(ColorToken::fieldFill()));
    palette.setColor(QPalette::AlternateBase, style.color(ColorToken::fieldFill()));
    palette.setColor(QPalette::Window, style.color(ColorToken::canvas()));
    palette.setColor(QPalette::Button, style.color(ColorToken::fieldFill()));
    palette.setColor(QPalette::Light, style.color(ColorToken::frostRing()));
    palette.setColor(QPalette::Mid, style.color(ColorToken::hairline()));
    palette.setColor(QPalette::Dark, style.color(ColorToken::hairline()));
    palette.setColor(QPalette::Highlight, style.accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    root->setPalette(palette);
    // findChildren() searches below root but does not include root itself, so a label passed as
    // root gets no tone colour. Labels without the property keep their colour.
    for (QLabel* child : root->findChildren<QLabel*>()) {
        const QVariant tone = child->property(kToneProperty);
        if (tone.isValid())
            setTextColor(child, toneColor(static_cast<Tone>(tone.toInt()), style));
    }
    // The popup list opens in a window of its own, and windows do not take over a parent's palette
    // by default.
    for (QComboBox* combo : root->findChildren<QComboBox*>())
        combo->view()->setPalette(palette);
    // Runs after the loop above, because view() creates the popup list when needed; the list is a
    // scroll area too and gets the thin bar here.
    for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>())
        styleThinScrollBar(area->verticalScrollBar(), style);
    styleFields(root, style);
    for (MiddleElidedLabel* child : root->findChildren<MiddleElidedLabel*>())
        child->setColor(secondary);
}

namespace {

constexpr int kArrowSize = 12;
constexpr int kArrowInset = 8;

// Keeps a combo box's chevron at its trailing end, vertically centred.
class ComboArrow : public QLabel {
public:
    explicit ComboArrow(QComboBox* combo)
        : QLabel(combo)
    {
        setObjectName(QStringLiteral("comboArrow"));
        // Clicks on the arrow go through to the combo box, which opens as usual.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kArrowSize, kArrowSize);
        // The arrow watches its own parent, so it can follow the combo box without subclassing it.
        combo->installEventFilter(this);
        place();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
            place();
        // The combo box must still handle the event itself.
        return false;
    }

private:
    void place()
    {
        const QWidget* combo = parentWidget();
        // In a combo box 200 wide and 28 high the arrow sits at x = 200 - 8 - 12 = 180 and y = (28
        // - 12) / 2 = 8; right to left, x is 8.
        const int x
            = combo->layoutDirection() == Qt::RightToLeft ? kArrowInset : combo->width() - kArrowInset - kArrowSize;
        move(x, (combo->height() - kArrowSize) / 2);
        raise();
    }
};

} // namespace

void styleFields(QWidget* root, const StyleState& style)
{
    const QColor ink = style.color(ColorToken::ink());
    // The selector is left out so that one frame serves several widget types; callers put it in
    // front. HexArgb keeps the alpha of translucent colours, which a plain name() would drop.
    const QString frame
        = QStringLiteral("{ border: 1px solid %1; border-radius: 6px; padding: 2px 6px; background: %2; "
                         "color: %3; selection-background-color: %4; }")
              .arg(style.color(ColorToken::muted()).name(QColor::HexArgb),
                  style.color(ColorToken::fieldFill()).name(QColor::HexArgb), ink.name(QColor::HexArgb),
                  style.accent().name(QColor::HexArgb));
    const QString focus = QStringLiteral(":focus { border: 1px solid %1; }").arg(style.accent().name());
    for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
        // The line edit inside a spin box or an editable combo box is skipped, since the outer
        // field already draws the frame.
        if (qobject_cast<QAbstractSpinBox*>(field->parentWidget()) || qobject_cast<QComboBox*>(field->parentWidget()))
            continue;
        field->setStyleSheet(QStringLiteral("QLineEdit ") + frame + QStringLiteral("QLineEdit") + focus);
    }
    for (QAbstractSpinBox* field : root->findChildren<QAbstractSpinBox*>())
        field->setStyleSheet(QStringLiteral("QAbstractSpinBox ") + frame + QStringLiteral("QAbstractSpinBox") + focus);
    // Rendered once for all combo boxes, at the root's pixel ratio so that it stays sharp on
    // scaled screens.
    const QPixmap chevron = Icons::icon(QStringLiteral("chevron.up.chevron.down"), style.ink(Ink::ControlIcon))
                                .pixmap(QSize(kArrowSize, kArrowSize), root->devicePixelRatioF());
    // The sizes come from the arrow and its inset: the padding is 12 + 2 * 8 - 2 = 26 px and the
    // drop-down area 12 + 2 * 8 = 28 px.
    for (QComboBox* field : root->findChildren<QComboBox*>()) {
        // The text stops before the chevron; the stock drop-down button and arrow give way to it.
        field->setStyleSheet(QStringLiteral("QComboBox ") + frame + QStringLiteral("QComboBox") + focus
            + QStringLiteral("QComboBox { padding-right: %1px; }").arg(kArrowSize + 2 * kArrowInset - 2)
            + QStringLiteral("QComboBox::drop-down { border: none; width: %1px; }").arg(kArrowSize + 2 * kArrowInset)
            + QStringLiteral("QComboBox::down-arrow { image: none; width: 0px; height: 0px; }")
            + QStringLiteral("QComboBox QAbstractItemView ") + frame);
        // Styling can run again on the same tree, so an existing arrow is found by its object name
        // and just gets the new pixmap.
        auto* arrow = field->findChild<QLabel*>(QStringLiteral("comboArrow"), Qt::FindDirectChildrenOnly);
        if (!arrow)
            arrow = new ComboArrow(field);
        arrow->setPixmap(chevron);
        // A child added to a parent that is already visible stays hidden until it is shown.
        arrow->show();
    }
}

QLineEdit* field(const QString& objectName, int width, const QString& placeholder)
{
    // Has no parent yet, so the caller owns it until it is placed, for example by labelledRow().
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setFixedWidth(width);
    edit->setFont(makeFont(FontToken::bodyText));
    return edit;
}

QWidget* labelledRow(const QString& text, QWidget* control, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* title = label(text, FontToken::bodyText, Tone::Primary, row);
    // The title takes the spare width, which pushes the control to the trailing edge.
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(title, 1, Qt::AlignVCenter);
    // The row now owns the control. The visible title is a separate label, so its text is also set
    // as the control's accessible name.
    control->setParent(row);
    control->setAccessibleName(text);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    row->setMinimumHeight(22);
    return row;
}

namespace {

// A widget's place in a layout moved `shift` points towards the leading edge.
class ShiftedItem : public QWidgetItem {
public:
    ShiftedItem(QWidget* widget, int shift)
        : QWidgetItem(widget)
        , m_shift(shift)
    {
        // With an alignment the button keeps its preferred width instead of being stretched across
        // the cell.
        setAlignment(Qt::AlignLeading);
    }
    void setGeometry(const QRect& rect) override
    {
        // Leading means left in a left-to-right layout, so a shift of 6 moves the button by -6
        // there and by +6 right to left.
        const int shift = widget()->layoutDirection() == Qt::RightToLeft ? m_shift : -m_shift;
        QWidgetItem::setGeometry(rect.translated(shift, 0));
    }

private:
    int m_shift;
};

} // namespace

void addFlushButton(QBoxLayout* layout, QWidget* button, int ringRoom)
{
    // addItem() does not give the widget a parent the way addWidget() does, so it is done here.
    if (QWidget* holder = layout->parentWidget(); holder && button->parentWidget() != holder)
        button->setParent(holder);
    layout->addItem(new ShiftedItem(button, ringRoom));
}

Group group(const QString& header, const QString& footer, StyleState* style, QWidget* parent)
{
    // The card's shadow takes 12 points at each side, 8 above and 16 below its frosted face.
    constexpr int kShadowSide = 12;
    constexpr int kShadowTop = 8;
    constexpr int kShadowBottom = 16;
    constexpr int kInset = 14;

    Group g;
    g.widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(g.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    g.header = label(header, FontSpec { 12, QFont::DemiBold }, Tone::Secondary, g.widget);
    // 12 + 14 = 26, the same left inset as the card's content, so the header lines up with the
    // rows.
    g.header->setContentsMargins(kShadowSide + kInset, 0, 0, 0);
    layout->addWidget(g.header);
    g.card = new FrostedCard(std::nullopt, g.widget, style);
    QVBoxLayout* content = g.card->contentLayout();
    // Adds up to 26 at the sides, 22 above and 30 below, which leaves an even 14 inside the
    // visible face.
    content->setContentsMargins(
        kShadowSide + kInset, kShadowTop + kInset, kShadowSide + kInset, kShadowBottom + kInset);
    content->setSpacing(10);
    // A layout of its own, so rows added by the caller later still come above the footer.
    g.rows = new QVBoxLayout;
    g.rows->setContentsMargins(0, 0, 0, 0);
    g.rows->setSpacing(10);
    content->addLayout(g.rows);
    // An empty footer creates no label, and g.footer keeps whatever default Group gives it.
    if (!footer.isEmpty()) {
        g.footer = wrappedLabel(footer, FontToken::caption, Tone::Secondary, g.card);
        content->addWidget(g.footer);
    }
    layout->addWidget(g.card);
    return g;
}

MiddleElidedLabel::MiddleElidedLabel(const QString& text, const FontSpec& font, int maxLines, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_maxLines(std::max(1, maxLines))
{
    setFont(makeFont(font));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The accessible name holds the full text, also while the painted text is shortened.
    setAccessibleName(text);
}

void MiddleElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask again; the repaint alone would
    // keep the old size.
    updateGeometry();
    update();
}

void MiddleElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

int MiddleElidedLabel::lineCount(const QString& text, int width) const
{
    QTextLayout layout(text, font());
    QTextOption option;
    // Lets a long path without spaces break anywhere. paintEvent() must use the same mode, or the
    // painted lines would differ from the counted ones.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where this line ends, so it must be set before the next line is
        // created.
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

QString MiddleElidedLabel::fitted(int width) const
{
    // Before the first layout the width can be 0 and there is nothing to fit into, so the text is
    // returned whole.
    if (width <= 0 || lineCount(m_text, width) <= m_maxLines)
        return m_text;
    // An odd character goes to the head: keeping 5 of "abcdefghij" cuts at 3 and at 10 - 2 = 8 and
    // gives "abc…ij".
    const auto candidate = [this](qsizetype keep) {
        const qsizetype head = safeCut(m_text, (keep + 1) / 2);
        const qsizetype tail = safeCut(m_text, m_text.size() - keep / 2);
        return m_text.left(head) + QChar(0x2026) + m_text.mid(tail);
    };
    // The most characters kept around the ellipsis that still fit.
    qsizetype low = 0;
    // The whole text is known not to fit, so at least one character has to go.
    qsizetype high = m_text.size() - 1;
    while (low < high) {
        // Rounds up so that the search ends: with low 4 and high 5 it tries 5, while rounding down
        // would try 4 again and again.
        const qsizetype middle = (low + high + 1) / 2;
        if (lineCount(candidate(middle), width) <= m_maxLines)
            low = middle;
        else
            high = middle - 1;
    }
    // If no candidate fitted, low is still 0 and the ellipsis stands alone.
    return candidate(low);
}

QString MiddleElidedLabel::shownText() const
{
    return fitted(width());
}

int MiddleElidedLabel::heightForWidth(int width) const
{
    const QFontMetricsF metrics(font());
    const int lines = std::min(m_maxLines, lineCount(fitted(width), width));
    // The spacing goes between lines and not after the last: two lines of height 15 with a spacing
    // of 2 need 2 * 15 + 2 = 32.
    return qCeil(lines * metrics.height() + (lines - 1) * m_lineSpacing);
}

QSize MiddleElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Asks for the width of the uncut text up to 320, so a long path wraps or is shortened instead
    // of widening the window.
    return { qCeil(std::min<qreal>(metrics.horizontalAdvance(m_text), 320)), qCeil(metrics.height()) };
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    return { 40, qCeil(QFontMetricsF(font()).height()) };
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Until setColor() has been called, the palette's text colour is used.
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    QTextLayout layout(fitted(width()), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetricsF metrics(font());
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        // QTextLayout does not stack the lines by itself. The step matches the one in
        // heightForWidth(), so the lines fill the height reported there.
        line.setPosition(QPointF(0, y));
        y += metrics.height() + m_lineSpacing;
    }
    layout.endLayout();
    layout.draw(&painter, QPointF(0, 0));
}

} // namespace zembra::form
