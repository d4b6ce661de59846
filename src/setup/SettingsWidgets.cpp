/*
 * Draws and lays out the parts of a settings page: switches painted over ordinary check boxes,
 * captions with code chips, cards of rows and a theme picker. The pane is the hub: it scrolls the
 * groups over a painted backdrop and hands one shared switch style to the check boxes it finds
 * beneath its content. Boxes added while the pane is already showing need a call to adoptControls.
 * Switch labels are split by inlineCodePieces for measuring, painting and naming alike, so the
 * three agree on what is code. Colours come through state(), which falls back to the shared
 * StyleState when none was given or the given one is gone; the pane, groups, captions and tiles
 * listen to its changed signal.
 */
#include "setup/SettingsWidgets.h"

#include "app/style/Painters.h"
#include "app/style/StyleState.h"
#include "app/style/Theme.h"
#include "app/style/Tokens.h"
#include "setup/FormParts.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace zembra {

namespace {

constexpr int kRowMinHeight = 22;
constexpr int kRowSpacing = 12;
// The frosted card leaves room for its shadow around the painted card.
constexpr int kCardShadowLeft = 12;
constexpr int kCardShadowTop = 8;
constexpr int kCardShadowRight = 12;
constexpr int kCardShadowBottom = 16;
constexpr int kCardInset = 14;
// A theme tile's room for its shadow: two tiles side by side stand 12 points apart.
constexpr int kTileSide = 6;
constexpr int kTileTop = 4;
constexpr int kTileBottom = 10;

// The platform's fixed-width font at 95% of the base size: 12 points give 11.4. The base must be
// sized in points, since a font sized in pixels reports -1 here.
QFont codeFont(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() * 0.95);
    return font;
}

// Replaces the colour's alpha; it does not scale the one already there.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The width of a label with inline code, as paintInlineCodeText lays it out.
int inlineCodeWidth(const QString& text, const QFont& font)
{
    // The 6 is the chip's padding, 3 on each side. Plain text 40 wide and code 30 wide make 40 +
    // 36 = 76. A change here must go with one in paintInlineCodeText, or labels and the switches
    // beside them no longer fit.
    const QFontMetrics plain(font);
    const QFontMetrics code(codeFont(font));
    int width = 0;
    for (const CaptionPiece& piece : inlineCodePieces(text))
        width += piece.code ? code.horizontalAdvance(piece.text) + 6 : plain.horizontalAdvance(piece.text);
    return width;
}

// The pane's scrolling content: its height follows its width, so the wrapped texts' heights at their narrowest
// (the layout's minimum) never make the content taller than its groups.
class PaneContent : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override { return { QWidget::minimumSizeHint().width(), 0 }; }
};

// A code piece of a caption's rich text (captionHtml sets code in the monospace family).
bool isCodeFormat(const QTextCharFormat& format)
{
    return format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
}

} // namespace

void paintInlineCodeText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
    const QColor& color, Appearance appearance)
{
    // The pieces are drawn left to right on one shared baseline, x carrying the position on. Of
    // the rectangle only the left edge and the vertical centre count: nothing is wrapped or
    // shortened to its width. Saving and restoring keeps the caller's pen, brush and font.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics plainMetrics(font);
    const QFont mono = codeFont(font);
    const QFontMetrics codeMetrics(mono);
    int x = rect.left();
    // Centres the plain font's ascent and descent, then lowers them by one. In a row from 0 to 21
    // with ascent 12 and descent 4: 10 + 4 + 1 = 15, so the text spans 3 to 19. Code uses the same
    // baseline, though its font is smaller.
    const int baseline = rect.center().y() + (plainMetrics.ascent() - plainMetrics.descent()) / 2 + 1;
    for (const CaptionPiece& piece : inlineCodePieces(text)) {
        if (piece.code) {
            const int width = codeMetrics.horizontalAdvance(piece.text) + 6;
            // The chip reaches one point above the code font's ascent and one below its descent.
            const QRectF chip(x, baseline - codeMetrics.ascent() - 1, width, codeMetrics.height() + 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ColorToken::quietFill().resolve(appearance));
            painter.drawRoundedRect(chip, 4, 4);
            painter.setFont(mono);
            painter.setPen(color);
            painter.drawText(QPoint(x + 3, baseline), piece.text);
            x += width;
        } else {
            painter.setFont(font);
            painter.setPen(color);
            painter.drawText(QPoint(x, baseline), piece.text);
            x += plainMetrics.horizontalAdvance(piece.text);
        }
    }
    painter.restore();
}

QString plainLabel(const QString& text)
{
    QString plain;
    for (const CaptionPiece& piece : inlineCodePieces(text))
        plain += piece.text;
    return plain;
}

// ---- SettingsSwitchStyle

SettingsSwitchStyle::SettingsSwitchStyle(StyleState* style)
    : m_style(style)
{
}

StyleState& SettingsSwitchStyle::state() const
{
    return m_style ? *m_style : StyleState::shared();
}

QRect SettingsSwitchStyle::switchRect(const QRect& row)
{
    // QRect::right() is the last point inside, not the edge after it. In a row 300 wide from 0, a
    // switch 36 wide starts at 299 - 36 - 2 = 261 and leaves 3 points free behind it.
    const QSize size = toggleSwitchSize().toSize();
    return QRect(row.right() - size.width() - 2, row.center().y() - size.height() / 2 + 1, size.width(), size.height());
}

void SettingsSwitchStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    // The cast gives null for a missing option or one of another type. Those, and elements other
    // than a whole check box, go to the base style, so this style can sit on a widget without
    // changing its other parts.
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_CheckBox || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const Appearance appearance = state().appearance();
    const bool enabled = option->state & State_Enabled;
    const QRect track = switchRect(option->rect);
    QRect label = option->rect;
    label.setRight(track.left() - kRowSpacing);
    QColor text = ColorToken::ink().resolve(appearance);
    if (!enabled)
        text = withAlpha(text, 0.45);
    paintInlineCodeText(*painter, label, button->text, widget ? widget->font() : painter->font(), text, appearance);
    paintToggleSwitch(*painter, track, option->state & State_On, state().accent(), enabled,
        option->state & State_HasFocus, appearance);
}

QRect SettingsSwitchStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    // QCheckBox asks for the click rectangle when it tests a hit, so giving the full row makes
    // label and gap clickable. The indicator must come from switchRect, as drawControl places the
    // switch there.
    switch (element) {
    case SE_CheckBoxClickRect:
    case SE_CheckBoxFocusRect:
    case SE_CheckBoxContents:
        return option->rect;
    case SE_CheckBoxIndicator:
        return switchRect(option->rect);
    default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
}

QSize SettingsSwitchStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& contentsSize, const QWidget* widget) const
{
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_CheckBox || !button)
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    const QFont font = widget ? widget->font() : QFont();
    const QSize track = toggleSwitchSize().toSize();
    // The 4 covers the gap switchRect leaves behind the switch. A label 100 wide and a switch 36
    // wide give 100 + 12 + 36 + 4 = 152; the switch then starts at 151 - 36 - 2 = 113, clear of
    // the text.
    const int width = inlineCodeWidth(button->text, font) + kRowSpacing + track.width() + 4;
    // The tallest need wins: with a font 16 high and a switch 18 high, 22, 20 and 22 give 22.
    const int height = std::max({ kRowMinHeight, QFontMetrics(font).height() + 4, track.height() + 4 });
    return { width, height };
}

// ---- SettingsCaption

SettingsCaption::SettingsCaption(QWidget* parent, StyleState* style)
    : QLabel(parent)
    , m_style(style)
{
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
    setFont(makeFont(FontToken::caption));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    connect(&state(), &StyleState::changed, this, &SettingsCaption::restyle);
    restyle();
}

StyleState& SettingsCaption::state() const
{
    return m_style ? *m_style : StyleState::shared();
}

void SettingsCaption::setCaption(const QString& text)
{
    setPieces(inlineCodePieces(text));
}

void SettingsCaption::setPieces(const QList<CaptionPiece>& pieces)
{
    // Both setters end here. The joined text is kept for captionText, and m_hasCode tells
    // paintEvent whether it has chips to lay out.
    m_plain.clear();
    m_hasCode = false;
    for (const CaptionPiece& piece : pieces) {
        m_plain += piece.text;
        // An empty code piece has nothing to put a chip under, so it does not count.
        m_hasCode = m_hasCode || (piece.code && !piece.text.isEmpty());
    }
    // Two points more between lines than the font's own spacing.
    const int lineHeight = QFontMetrics(font()).lineSpacing() + 2;
    setText(QStringLiteral("<div style=\"line-height: %1px;\">").arg(lineHeight) + captionHtml(pieces)
        + QStringLiteral("</div>"));
}

void SettingsCaption::setPlainCaption(const QString& text)
{
    // A single piece marked as not code skips the search for backticks, so they stay as
    // characters.
    setPieces({ CaptionPiece { text, false } });
}

QSize SettingsCaption::minimumSizeHint() const
{
    return { QLabel::minimumSizeHint().width(), 0 };
}

void SettingsCaption::paintEvent(QPaintEvent* event)
{
    if (m_hasCode) {
        // The code pieces sit on the same rounded chips as a switch's label: the text laid out as the label lays
        // it out, a chip under every line's share of each code piece, then the label's own text on top.
        QTextDocument document;
        // A document has a margin of its own by default, which would push the chips off the
        // label's text.
        document.setDocumentMargin(0);
        document.setDefaultFont(font());
        document.setHtml(text());
        const QRect area = contentsRect();
        document.setTextWidth(area.width());
        qreal top = area.top();
        // A document lower than the area is centred: 40 in 60 starts 10 down. One that is taller
        // starts at the top rather than above it.
        if (alignment() & Qt::AlignVCenter)
            top += std::max<qreal>((area.height() - document.size().height()) / 2, 0);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorToken::quietFill().resolve(state().appearance()));
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            // The layout's position is the block's place in the document; adding the area's corner
            // turns line coordinates into widget ones.
            const QPointF origin = layout->position() + QPointF(area.left(), top);
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid() || !isCodeFormat(fragment.charFormat()))
                    continue;
                // Fragments count from the start of the document, lines from the start of their
                // block. A code piece at 25, 10 long, in a block at 20 covers 5 to 15; if the
                // first line holds 0 to 9 and the second 9 to 18, their shares are 5 to 9 and 9 to
                // 15.
                const int start = fragment.position() - block.position();
                const int end = start + fragment.length();
                const QFontMetricsF code(fragment.charFormat().font());
                for (int i = 0; i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    const int from = std::max(start, line.textStart());
                    const int to = std::min(end, line.textStart() + line.textLength());
                    // The code piece does not touch this line.
                    if (from >= to)
                        continue;
                    const qreal left = line.cursorToX(from);
                    const qreal right = line.cursorToX(to);
                    const qreal baseline = line.y() + line.ascent();
                    // The chip is widened by 2 at each side without moving the text, unlike a
                    // switch's label, where the padding takes up room of its own.
                    const QRectF chip(origin.x() + left - 2, origin.y() + baseline - code.ascent() - 1,
                        right - left + 4, code.height() + 2);
                    painter.drawRoundedRect(chip, 4, 4);
                }
            }
        }
    }
    // The chips' painter ended with the block above, so the label can now open its own on the same
    // widget.
    QLabel::paintEvent(event);
}

void SettingsCaption::setWarning(bool warning)
{
    // Kept as a flag, so that a later change of style picks the warning colour again.
    m_warning = warning;
    restyle();
}

void SettingsCaption::restyle()
{
    QPalette palette = this->palette();
    const QColor color
        = m_warning ? state().ink(Ink::Urgent) : ColorToken::inkSecondary().resolve(state().appearance());
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
}

// ---- SettingsGroup

SettingsGroup::SettingsGroup(const QString& title, QWidget* parent, StyleState* style)
    : QWidget(parent)
    , m_style(style)
    , m_header(new QLabel(title, this))
    , m_card(new FrostedCard(std::nullopt, this, style))
    , m_rows(new QVBoxLayout)
    , m_footer(new SettingsCaption(m_card, style))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The card's shadow room already spaces it from the header.
    layout->setSpacing(0);
    m_header->setTextFormat(Qt::PlainText);
    QFont headerFont = makeFont(FontToken::caption);
    headerFont.setWeight(QFont::DemiBold);
    m_header->setFont(headerFont);
    // 12 + 14 = 26, the same as the card's left margin below, which puts the title on the rows'
    // leading edge.
    m_header->setContentsMargins(kCardShadowLeft + kCardInset, 0, 0, 0);
    layout->addWidget(m_header);
    layout->addWidget(m_card);

    QVBoxLayout* card = m_card->contentLayout();
    card->setContentsMargins(kCardShadowLeft + kCardInset, kCardShadowTop + kCardInset, kCardShadowRight + kCardInset,
        kCardShadowBottom + kCardInset);
    card->setSpacing(10);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
    // The rows have a layout of their own ahead of the footer, so a row added at any time still
    // lands above it.
    card->addLayout(m_rows);
    card->addWidget(m_footer);
    // A hidden widget takes no room in a layout; setFooter shows it once there is text.
    m_footer->hide();
    connect(&state(), &StyleState::changed, this, &SettingsGroup::restyle);
    restyle();
}

StyleState& SettingsGroup::state() const
{
    return m_style ? *m_style : StyleState::shared();
}

void SettingsGroup::addRow(QWidget* row)
{
    m_rows->addWidget(row);
}

void SettingsGroup::addButton(QWidget* button, int ringRoom)
{
    form::addFlushButton(m_rows, button, ringRoom);
}

void SettingsGroup::setFooter(const QString& text)
{
    m_footer->setCaption(text);
    m_footer->setVisible(!text.isEmpty());
}

void SettingsGroup::restyle()
{
    // Only the title is coloured here; the footer follows the style through its own connection.
    QPalette palette = m_header->palette();
    palette.setColor(QPalette::WindowText, ColorToken::inkSecondary().resolve(state().appearance()));
    m_header->setPalette(palette);
}

// ---- SettingsRow

SettingsRow::SettingsRow(const QString& label, QWidget* control, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(label, this))
    , m_control(control)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setAccessibleName(QString());
    m_label->setBuddy(control);
    layout->addWidget(m_label, 1);
    // The row becomes the control's parent and deletes it with itself. The control must not be
    // null: it is used untested.
    control->setParent(this);
    // Fixed in both directions, the control stays at its size hint and the expanding label takes
    // the rest.
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    control->setAccessibleName(label);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    setMinimumHeight(kRowMinHeight);
}

// ---- SettingsPane

SettingsPane::SettingsPane(QWidget* parent, StyleState* style)
    : QScrollArea(parent)
    , m_style(style)
    , m_content(new PaneContent)
    , m_layout(new QVBoxLayout(m_content))
    , m_switchStyle(new SettingsSwitchStyle(style))
{
    // QWidget::setStyle does not take ownership, so the pane owns the style its check boxes share.
    m_switchStyle->setParent(this);
    setFrameShape(QFrame::NoFrame);
    // The content is kept as wide as the viewport, so captions wrap to it and no horizontal scroll
    // bar is needed.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The cards' shadow room is part of the distances: 20 - 12 = 8 beside a card plus its own 12
    // makes 20, and 18 - 16 = 2 plus the shadow room below a card makes 18.
    m_layout->setContentsMargins(20 - kCardShadowLeft, 20, 20 - kCardShadowRight, 20);
    m_layout->setSpacing(18 - kCardShadowBottom);
    // Spare height gathers below the groups instead of spreading them apart.
    m_layout->setAlignment(Qt::AlignTop);
    setWidget(m_content);
    // The scroll area fills its widget's background; the aurora behind must show through.
    m_content->setAutoFillBackground(false);
    // Labels, switches and fields read in the body size, as on the vault tab; captions set their own.
    m_content->setFont(makeFont(FontToken::bodyText));
    // The backdrop is painted from the accent, not from the palette, so the viewport needs its own
    // repaint.
    connect(&state(), &StyleState::changed, this, [this] {
        restyle();
        viewport()->update();
    });
    restyle();
}

StyleState& SettingsPane::state() const
{
    return m_style ? *m_style : StyleState::shared();
}

void SettingsPane::addGroup(QWidget* group)
{
    m_layout->addWidget(group);
}

void SettingsPane::adoptControls()
{
    // The search goes through all levels below the content. A box is set up once and then skipped,
    // so calling this again is harmless, and its accessible name comes from the text it has at
    // that moment.
    for (QCheckBox* box : m_content->findChildren<QCheckBox*>()) {
        if (box->style() != m_switchStyle) {
            box->setStyle(m_switchStyle);
            box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            box->setAccessibleName(plainLabel(box->text()));
            box->setCursor(Qt::PointingHandCursor);
        }
    }
    // Fields and labels added since the last pass get the pane's colours as well.
    restyle();
}

void SettingsPane::paintEvent(QPaintEvent*)
{
    // The scroll area paints its viewport: the aurora in the theme's accent, fixed behind the scrolling groups.
    QPainter painter(viewport());
    paintAuroraBackground(painter, viewport()->rect(), state().accent(), state().appearance());
}

void SettingsPane::showEvent(QShowEvent* event)
{
    // Done before the base class shows the pane, so check boxes added after construction have
    // their switch look from the start.
    adoptControls();
    QScrollArea::showEvent(event);
}

void SettingsPane::restyle()
{
    const Appearance appearance = state().appearance();
    const QColor ink = ColorToken::ink().resolve(appearance);
    // Set on the content, the palette passes down to its children, except for roles a child has
    // set itself, as captions do with their text colours.
    QPalette palette = m_content->palette();
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Base, ColorToken::fieldFill().resolve(appearance));
    palette.setColor(QPalette::Button, ColorToken::fieldFill().resolve(appearance));
    palette.setColor(QPalette::Window, ColorToken::fieldFill().resolve(appearance));
    palette.setColor(QPalette::Highlight, state().accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, ColorToken::inkSecondary().resolve(appearance));
    m_content->setPalette(palette);
    // Rounded-border fields in the pane's colours, set on each field so that no other control is restyled.
    form::styleFields(m_content, state());
    styleThinScrollBar(verticalScrollBar(), state());
    // The switches take their colours from the StyleState as they are drawn, so they are repainted
    // directly.
    for (QCheckBox* box : m_content->findChildren<QCheckBox*>())
        box->update();
}

// ---- ThemeSwatches

ThemeSwatchTile::ThemeSwatchTile(AppTheme theme, QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
    , m_theme(theme)
{
    setCheckable(true);
    // Qt's own exclusivity stays off because ThemeSwatches decides which tile is checked.
    setAutoExclusive(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setText(ThemeSwatches::themeName(theme));
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The colours are resolved during painting, so a plain repaint is enough.
    connect(&state(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

StyleState& ThemeSwatchTile::state() const
{
    return m_style ? *m_style : StyleState::shared();
}

QSize ThemeSwatchTile::sizeHint() const
{
    QFont font = makeFont(FontToken::caption);
    // Measured in the heavier weight of the checked state, so picking a tile does not change its
    // size.
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    // The heights repeat paintEvent's steps: 12 above the dot, 22 for the dot, 8 to the name, 12
    // below it, then the shadow room. A name 40 wide and 15 high gives 80 + 12 = 92 by 69 + 14 =
    // 83.
    return { std::max(80, metrics.horizontalAdvance(text()) + 24) + 2 * kTileSide,
        12 + 22 + 8 + metrics.height() + 12 + kTileTop + kTileBottom };
}

void ThemeSwatchTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = state().appearance();
    const QColor accent = accentColor(m_theme);
    const QRectF card = QRectF(rect()).adjusted(kTileSide, kTileTop, -kTileSide, -kTileBottom);
    paintFrostedCard(p, card, isChecked() ? std::optional<QColor>(accent) : std::nullopt, appearance);
    if (hasFocus()) {
        // The focus ring is in the accent now in use, while the dot and the checked card take the
        // tile's own.
        p.setPen(QPen(withAlpha(state().accent(), 0.45), 3));
        p.setBrush(Qt::NoBrush);
        // The path lies 2 outside the card and the pen adds 1.5, so the ring reaches 3.5 out and
        // still fits the 4 points above the card.
        p.drawRoundedRect(card.adjusted(-2, -2, 2, 2), 18, 18);
    }
    const QRectF dot(card.center().x() - 11, card.top() + 12, 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(dot);
    QFont font = makeFont(FontToken::caption);
    font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    p.setFont(font);
    p.setPen(isChecked() ? ColorToken::ink().resolve(appearance) : ColorToken::inkSecondary().resolve(appearance));
    const QRectF label(card.left(), dot.bottom() + 8, card.width(), QFontMetricsF(font).height());
    p.drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text());
}

ThemeSwatches::ThemeSwatches(QWidget* parent, StyleState* style)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    // The tiles' shadow room stands between them.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (AppTheme theme : allAppThemes) {
        auto* tile = new ThemeSwatchTile(theme, this, style);
        m_tiles.append(tile);
        layout->addWidget(tile, 1);
        // A click picks the tile's theme, also when it is the one already picked.
        connect(tile, &QAbstractButton::clicked, this, [this, tile] {
            // A checkable button has already flipped itself when clicked arrives, so the mark is
            // put back to match the selection. With Blue selected, a click on Coral is unchecked
            // again and emits picked(Coral); a click on Blue stays checked and emits picked(Blue).
            // The mark moves only when setSelection is called.
            tile->setChecked(m_selection == tile->theme());
            Q_EMIT picked(tile->theme());
        });
    }
    // The member already starts as Blue, but the tiles are not checked until this runs.
    setSelection(AppTheme::Blue);
}

void ThemeSwatches::setSelection(AppTheme theme)
{
    // Does not emit picked, so a receiver of that signal can call it without starting a loop.
    m_selection = theme;
    for (ThemeSwatchTile* tile : m_tiles)
        tile->setChecked(tile->theme() == theme);
}

ThemeSwatchTile* ThemeSwatches::tile(AppTheme theme) const
{
    for (ThemeSwatchTile* tile : m_tiles) {
        if (tile->theme() == theme)
            return tile;
    }
    // Null when no tile was made for the theme; callers have to test for it.
    return nullptr;
}

QString ThemeSwatches::themeName(AppTheme theme)
{
    // The shown name need not match the enumerator: Obsidian appears as Violet. A value outside
    // the cases gives an empty string.
    switch (theme) {
    case AppTheme::Blue:
        return QStringLiteral("Blue");
    case AppTheme::Coral:
        return QStringLiteral("Coral");
    case AppTheme::Obsidian:
        return QStringLiteral("Violet");
    }
    return {};
}

// ---- ClickableLabel

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // As with a button, dragging off the label before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QLabel::mouseReleaseEvent(event);
}

} // namespace zembra
