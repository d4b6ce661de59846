/*
 * Small widgets that hold their content and leave most drawing to shared paint functions, looking
 * up style colours as they paint. When the style changes, StyledWidget first calls styleChanged,
 * where composites push colours into child widgets, and then repaints. Those composites also call
 * it at the end of their constructors, since the signal covers later changes only. Many size hints
 * and paint events share fixed margins for shadows or focus rings, so such pairs must change
 * together. The looping animations run only while their widget is shown and stop for good once a
 * phase is set by hand.
 */
#include "app/style/Components.h"

#include "app/style/Art.h"
#include "app/style/Icons.h"

#include <QFontDatabase>
#include <algorithm>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zembra {

// Sets the three text roles because labels, text fields and buttons each read a different one.
// Naming no colour group applies the colour to all of them, so the text looks the same when
// disabled. The other roles keep the widget's current values.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void styleThinScrollBar(QScrollBar* bar, const StyleState& style)
{
    const QColor handle = style.color(ColorToken::checkboxRing());
    QColor hover = handle;
    // Hovering strengthens the handle by raising its alpha, capped at opaque: 0.4 becomes 0.64,
    // and 0.7 becomes 1.
    hover.setAlphaF(std::min(1.0f, handle.alphaF() * 1.6f));
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
    };
    // The colours are written into the sheet as text, so a style change needs another call. The
    // 11px bar less margins of 2 and 3 leaves a 6px handle, whose 3px radius makes fully round
    // ends.
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 11px; margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: %1; min-height: 28px; border-radius: 3px;"
                       " margin: 2px 3px 2px 2px; }"
                       "QScrollBar::handle:vertical:hover { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(rgba(handle), rgba(hover)));
}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent)
    , m_mode(mode)
{
    // Turns off rich text detection, in line with paintEvent, which draws the characters as they
    // are.
    setTextFormat(Qt::PlainText);
}

// A small fixed minimum lets a layout squeeze the label below its text width; the size hint still
// asks for the full text.
QSize ElidedLabel::minimumSizeHint() const
{
    return { 20, QLabel::minimumSizeHint().height() };
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QRect area = contentsRect();
    // The text is shortened at paint time for the current width, so text() keeps the whole string
    // and a wider label shows more of it. The alignment is fixed here, so one set on the label has
    // no effect.
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), m_mode, area.width()));
}

namespace {

// The spacing is in pixels, not a percentage; negative values draw the letters closer together.
QFont tracked(QFont font, qreal tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

} // namespace

StyledWidget::StyledWidget(QWidget* parent, StyleState* style)
    : QWidget(parent)
    , m_style(style)
{
    // `this->` is needed because the constructor's parameter hides the method. Passing `this` as
    // the context ends the connection with the widget. The virtual call reaches a subclass's
    // version because it runs on a later signal, not during construction.
    connect(&this->style(), &StyleState::changed, this, [this] {
        styleChanged();
        update();
    });
}

ThemedBackground::ThemedBackground(ThemedBackgroundKind kind, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_kind(kind)
{
}

void ThemedBackground::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(event->rect(), color(themedBackground(m_kind)));
}

AuroraBackground::AuroraBackground(QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
{
}

void AuroraBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintAuroraBackground(p, rect(), style().accent(), appearance());
}

FrostedCard::FrostedCard(std::optional<QColor> ring, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_ring(std::move(ring))
    , m_layout(new QVBoxLayout(this))
{
    // Room for the shadow around the card.
    m_layout->setContentsMargins(28, 24, 28, 32);
}

void FrostedCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The insets leave room for the shadow. Against the layout margins of 28, 24, 28 and 32 they
    // put the content 16 inside the card on each side.
    paintFrostedCard(p, QRectF(rect()).adjusted(12, 8, -12, -16), m_ring, appearance());
}

AccentField::AccentField(QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_edit(new QLineEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 14, 24, 18);
    m_edit->setFrame(false);
    m_edit->setFont(makeFont(FontToken::fieldText));
    // Together with the transparent base colour set in styleChanged, this lets the field painted
    // by the parent show through the edit.
    m_edit->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(m_edit);
    // Text that runs past the trailing edge fades out there instead of stopping mid-glyph.
    m_fade = new QWidget(this);
    m_fade->setObjectName(QStringLiteral("accentFieldFade"));
    // The fade lies over the end of the edit; clicks there must still reach the text.
    m_fade->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One filter serves two jobs: it paints the fade, which has no class of its own, and it
    // follows the edit when the layout moves or resizes it.
    m_fade->installEventFilter(this);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &AccentField::placeFade);
    // Moving the cursor can scroll the text without changing it, so the fade is checked again here
    // too.
    connect(m_edit, &QLineEdit::cursorPositionChanged, this, &AccentField::placeFade);
    styleChanged();
    placeFade();
}

bool AccentField::showsFade() const
{
    // The text is cut at the trailing end when it is wider than the edit and the cursor (which the edit keeps
    // in view) is not at its end.
    const QString text = m_edit->text();
    // With the cursor at the end, the edit has scrolled to show the last character, so nothing is
    // cut on that side.
    if (text.isEmpty() || m_edit->cursorPosition() >= text.size())
        return false;
    return m_edit->fontMetrics().horizontalAdvance(text) > m_edit->contentsRect().width() - 4;
}

void AccentField::placeFade()
{
    constexpr int kFadeWidth = 18;
    const QRect edit = m_edit->geometry();
    // QRect::right() is one less than the true edge, hence the + 1. The fade covers the edit's
    // last 18 pixels and 4 beyond: an edit at x = 24 and 200 wide ends at 224, so the fade runs
    // from 206 to 228.
    m_fade->setGeometry(edit.right() + 1 - kFadeWidth, edit.top(), kFadeWidth + 4, edit.height());
    m_fade->setVisible(showsFade());
    m_fade->raise();
    m_fade->update();
}

bool AccentField::eventFilter(QObject* watched, QEvent* event)
{
    // Only observes the edit; the event still goes on to it below.
    if (watched == m_edit && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeFade();
    if (watched == m_fade && event->type() == QEvent::Paint) {
        QPainter p(m_fade);
        const QColor fill = color(ColorToken::fieldFill());
        QColor clear = fill;
        clear.setAlphaF(0);
        // The gradient ends at the edit's edge, where the fill is solid, and the last 4 pixels
        // continue in that solid colour. Its start is the same fill at zero alpha, so only the
        // opacity changes along the way.
        QLinearGradient gradient(0, 0, m_fade->width() - 4, 0);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1, fill);
        p.fillRect(QRect(0, 0, m_fade->width() - 4, m_fade->height()), gradient);
        p.fillRect(QRect(m_fade->width() - 4, 0, 4, m_fade->height()), fill);
        // Returning true marks the paint as handled, so the plain widget doesn't process it again.
        return true;
    }
    return StyledWidget::eventFilter(watched, event);
}

void AccentField::styleChanged()
{
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, color(ColorToken::ink()));
    palette.setColor(QPalette::PlaceholderText, color(ColorToken::inkSecondary()));
    m_edit->setPalette(palette);
    if (m_fade)
        m_fade->update();
}

void AccentField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Measured against the layout margins, this leaves the edit 12 inside the field at the sides
    // and 8 at top and bottom.
    paintAccentField(p, QRectF(rect()).adjusted(12, 6, -12, -10), style().accent(), appearance());
}

Pill::Pill(QString text, QColor color, std::optional<QColor> wash, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_text(std::move(text))
    , m_color(std::move(color))
    , m_wash(std::move(wash))
{
}

QSize Pill::sizeHint() const
{
    // toSize() rounds to the nearest pixel and may round down; the extra pixel keeps a width such
    // as 40.4 from being clipped, giving 41.
    return pillSize(m_text).toSize() + QSize(1, 1);
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintPill(p, QPointF(0, 0), m_text, m_color, m_wash);
}

Stat::Stat(std::optional<int> value, QString label, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_value(value)
    , m_label(std::move(label))
{
    m_spin.setStartValue(0.0);
    m_spin.setEndValue(1.0);
    m_spin.setDuration(1000);
    // Repeats until stopped. It isn't started here; showEvent does that if there is still no
    // value.
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_phase = v.toReal();
        update();
    });
}

// No value means it is still pending and the spinner turns. A hidden widget doesn't start the
// animation here, as showEvent will; returning to a value stops it at once.
void Stat::setValue(std::optional<int> value)
{
    m_value = value;
    if (m_value)
        m_spin.stop();
    else if (isVisible() && !m_frozen)
        m_spin.start();
    update();
}

// Holds the spinner at a given phase, for a still picture. The frozen flag keeps both setValue and
// showEvent from starting the animation again.
void Stat::setSpinnerPhase(qreal phase)
{
    m_frozen = true;
    m_spin.stop();
    m_phase = phase;
    update();
}

QSize Stat::sizeHint() const
{
    return statSize(m_label).toSize() + QSize(40, 1);
}

void Stat::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintStat(p, rect(), m_value, m_label, m_phase, appearance());
}

void Stat::showEvent(QShowEvent*)
{
    if (!m_value && !m_frozen)
        m_spin.start();
}

void Stat::hideEvent(QHideEvent*)
{
    m_spin.stop();
}

AuroraButton::AuroraButton(const QString& title, bool prominent, bool large, QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
    , m_prominent(prominent)
    , m_large(large)
    , m_give(this, style)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // update() has several overloads, so the one without arguments is picked by name. Each change
    // in the press animation's scale leads to a repaint this way.
    connect(&m_give, &GivePress::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, [this] { m_give.setPressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { m_give.setPressed(false); });
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

// An empty accent returns the button to the style's own, which look() reads afresh on each call.
void AuroraButton::setAccent(std::optional<QColor> accent)
{
    m_accent = std::move(accent);
    update();
}

AuroraButtonLook AuroraButton::look() const
{
    return AuroraButtonLook { m_prominent, m_large, m_accent.value_or(style().accent()), isEnabled(), isDown() };
}

QSize AuroraButton::sizeHint() const
{
    // The added width and height are the room paintEvent takes off again: the ring room on both
    // sides, and 3 above plus 5 below.
    return auroraButtonSize(text(), look()).toSize() + QSize(2 * kRingRoom, 8);
}

void AuroraButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF area = QRectF(rect()).adjusted(kRingRoom, 3, -kRingRoom, -5);
    const qreal scale = m_give.scale();
    // Moving the centre to the origin, scaling and moving back shrinks the button about its middle
    // rather than its top left corner. The focus ring is drawn under the same transform and
    // follows it.
    p.translate(area.center());
    p.scale(scale, scale);
    p.translate(-area.center());
    paintAuroraButton(p, area, text(), look(), style().appearance());
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        QColor ring = look().accent;
        ring.setAlphaF(0.5f);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        const qreal radius = m_large ? 11 : 9;
        p.drawRoundedRect(area.adjusted(-2, -2, 2, 2), radius, radius);
    }
}

ChipLabel::ChipLabel(QString symbol, QString title, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_symbol(std::move(symbol))
    , m_title(std::move(title))
{
}

QSize ChipLabel::sizeHint() const
{
    return chipLabelSize(m_symbol, m_title, makeFont(FontToken::hint)).toSize() + QSize(2, 2);
}

void ChipLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintChipLabel(p, rect(), m_symbol, m_title, makeFont(FontToken::hint), color(ColorToken::ink()));
}

ArtView::ArtView(QString imageName, int height, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_name(std::move(imageName))
    , m_height(height)
{
    setFixedHeight(height);
    // Clicks pass through the picture to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ArtView::setImageName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    update();
}

QSize ArtView::sizeHint() const
{
    const QSizeF n = Art::naturalSize();
    // The width follows the illustration's aspect, cut to whole pixels: a height of 160 gives 213.
    return QSize(int(m_height * n.width() / n.height()), m_height);
}

void ArtView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The pixel ratio is read on each paint, so a move to a screen with another ratio fetches a
    // matching pixmap. The logical size below, not the pixel size, centres it.
    const QPixmap image = Art::pixmap(m_name, m_height, devicePixelRatioF());
    const QSizeF logical = image.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), image);
}

AuroraHero::AuroraHero(const QString& art, const QString& title, QWidget* content, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_title(new QLabel(title))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // `art` is used as a complete image name, theme variant included. The layout makes the hero
    // the parent of this view, of the title and of `content`, which may be null.
    layout->addWidget(new ArtView(art, 160, nullptr, style), 0, Qt::AlignHCenter);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(tracked(makeFont(FontToken::heroTitle), -0.4));
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addSpacing(2);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    if (content)
        layout->addWidget(content, 0, Qt::AlignHCenter);
    styleChanged();
}

void AuroraHero::styleChanged()
{
    setTextColor(m_title, color(ColorToken::ink()));
}

QString emptyArtBaseName(EmptyArt art)
{
    switch (art) {
    case EmptyArt::Inbox:
        return QStringLiteral("EmptyInbox");
    case EmptyArt::Upcoming:
        return QStringLiteral("EmptyUpcoming");
    case EmptyArt::Notes:
        return QStringLiteral("FirstRunWelcome");
    case EmptyArt::Folder:
        return QStringLiteral("FirstRunFolder");
    case EmptyArt::CaughtUp:
        return QStringLiteral("MomentAllCaughtUp");
    }
    return {};
}

// Has to agree with the lists in Art: a folder name with a theme suffix would match no image there
// and draw nothing.
bool emptyArtIsThemed(EmptyArt art)
{
    return art != EmptyArt::Folder;
}

QString emptyArtImageName(EmptyArt art, AppTheme theme)
{
    return emptyArtIsThemed(art) ? themedAssetName(emptyArtBaseName(art), theme) : emptyArtBaseName(art);
}

// Turns paired backticks into styled spans: "Run `a b` now" becomes "Run ", a span holding "a b",
// and " now". With no complete pair the result is empty, which tells the caller to show the
// original as plain text.
QString codeSpansAsRichText(const QString& text, const QColor& fill)
{
    const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QString html;
    bool found = false;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'`', at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'`', open + 1);
        // An opening backtick without a partner is kept as an ordinary character, along with the
        // rest of the text.
        if (close < 0) {
            html += text.mid(at).toHtmlEscaped();
            break;
        }
        found = true;
        // Non-breaking spaces: a span never wraps, and its padding shows.
        QString code = text.mid(open + 1, close - open - 1).toHtmlEscaped();
        code.replace(u' ', QChar(0x00A0));
        html += text.mid(at, open - at).toHtmlEscaped();
        // The three values go in with one arg() call, so a "%1" typed inside a code span isn't
        // taken for a placeholder. The text was escaped beforehand and can't add markup.
        html += QStringLiteral("<span style=\"font-family:'%1'; background-color:%2;\">&#160;%3&#160;</span>")
                    .arg(family, fill.name(QColor::HexArgb), code);
        at = close + 1;
    }
    return found ? html : QString();
}

EmptyStateView::EmptyStateView(QString title, QString message, std::optional<EmptyArt> art,
    std::optional<EmptyStateAction> action, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_artKind(art)
    , m_title(new QLabel(title))
    , m_message(new QLabel(message))
    , m_messageText(message)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(24, 0, 24, 0);
    // This stretch and the equal one at the end centre the column vertically.
    layout->addStretch(1);
    if (art) {
        m_art = new ArtView(emptyArtImageName(*art, this->style().theme()), 120, nullptr, style);
        layout->addWidget(m_art, 0, Qt::AlignHCenter);
    }
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setFont(
        art ? tracked(makeFont(FontToken::heroTitle), -0.4) : tracked(makeFont(FontToken::cardTitle), -0.3));
    if (art)
        layout->addSpacing(2);
    // Wrapped labels get the column's width (an aligned item would get its unwrapped size hint and lose lines).
    layout->addWidget(m_title);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setFont(makeFont(FontToken::lead));
    m_message->setMaximumWidth(360);
    layout->addSpacing(6);
    auto* messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->addStretch(1);
    // The stretch of 100 against 1 and 1 gives the message nearly the whole row until it reaches
    // its 360 pixel limit; the side stretches then share what is left and keep it centred.
    messageRow->addWidget(m_message, 100);
    messageRow->addStretch(1);
    layout->addLayout(messageRow);
    if (action) {
        m_button = new AuroraButton(action->title, action->prominent, true, nullptr, style);
        // The lambda holds its own copy of the callback, since `action` ends with the constructor.
        // An empty callback makes the click do nothing.
        connect(m_button, &QAbstractButton::clicked, this, [perform = action->perform] {
            if (perform)
                perform();
        });
        // The button keeps 3 pixels free above its painted area, so 15 here shows as a gap of 18.
        layout->addSpacing(18 - 3);
        layout->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    styleChanged();
}

void EmptyStateView::styleChanged()
{
    setTextColor(m_title, color(ColorToken::ink()));
    setTextColor(m_message, color(ColorToken::inkSecondary()));
    // Code spans sit on a light wash of the ink, as a quiet chip.
    const QString rich = codeSpansAsRichText(m_messageText, color(ColorToken::quietFill()));
    m_message->setTextFormat(rich.isEmpty() ? Qt::PlainText : Qt::RichText);
    m_message->setText(rich.isEmpty() ? m_messageText : rich);
    // The image name carries the theme, so a theme change needs another name; setImageName ignores
    // one that is the same.
    if (m_art && m_artKind)
        m_art->setImageName(emptyArtImageName(*m_artKind, style().theme()));
    if (m_button)
        m_button->update();
}

SkeletonView::SkeletonView(Kind kind, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_kind(kind)
{
    // Leading edge to past the trailing edge and back, forever.
    m_shimmer.setStartValue(0.0);
    m_shimmer.setKeyValueAt(0.5, 1.3);
    m_shimmer.setEndValue(0.0);
    m_shimmer.setDuration(2800);
    m_shimmer.setEasingCurve(QEasingCurve::Linear);
    m_shimmer.setLoopCount(-1);
    connect(&m_shimmer, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Ease in and out on each half of the sweep.
        const qreal t = v.toReal() / 1.3;
        // Easing is applied to the position because a curve on the animation itself would span the
        // whole round trip. A raw 0.325 is t = 0.25, which eases to 0.125 and gives a phase of
        // 0.1625; the midpoint 0.65 stays put.
        m_phase = 1.3 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
        update();
    });
}

// Fixes the shimmer at one phase; the flag stops a later showEvent from restarting it.
void SkeletonView::freeze(qreal phase)
{
    m_frozen = true;
    m_shimmer.stop();
    m_phase = phase;
    update();
}

void SkeletonView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_kind == List)
        paintSkeletonList(p, rect(), m_phase, appearance());
    else
        paintSkeletonSidebar(p, rect(), m_phase, appearance());
}

void SkeletonView::showEvent(QShowEvent*)
{
    if (!m_frozen)
        m_shimmer.start();
}

void SkeletonView::hideEvent(QHideEvent*)
{
    // A hidden skeleton needs no timer or repaints; showing it again starts the sweep from the
    // beginning.
    m_shimmer.stop();
}

ProgressPie::ProgressPie(double fraction, QColor color, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_fraction(fraction)
    , m_color(std::move(color))
{
}

void ProgressPie::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintProgressPie(p, rect(), m_fraction, m_color);
}

} // namespace zembra
