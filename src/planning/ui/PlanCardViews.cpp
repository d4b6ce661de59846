/*
 * Measures and paints the building blocks of a plan review and of its Today banner: key caps, the
 * task's text, the path and chip lines, the outcome counts, the closing summary and the banner
 * itself. The painted blocks measure and draw through shared helpers and constants, so the height
 * a layout reserves for a width is the height the drawing fills; a change to one side of such a
 * pair has to reach the other. Their setters store the content, renew the accessible name and ask
 * for a new layout where the height can change. PlanAllSet joins a PlanStatGrid to a hero that
 * animates on its first showing, and PlanTodayBanner passes its two clicks on as signals.
 */
#include "planning/ui/PlanCardViews.h"

#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "app/style/Painters.h"
#include "app/style/Theme.h"
#include "planning/ui/AllCaughtUpView.h"
#include "planning/ui/RecapView.h"
#include "platform/DateFormat.h"
#include "views/TaskRowLogic.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace zembra {

namespace {

// Lays `text` out in `width`, wrapped; returns the height used.
qreal layoutWrapped(QTextLayout& layout, qreal width)
{
    // A word longer than the line breaks anywhere instead of running out of the box.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    // createLine() returns an invalid line once the text is used up. The width has to be set
    // before the height is read, because it decides what the line holds. Three lines of 17 end
    // with y at 51, which is the result.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Keeps the width positive for a caller that has no room yet, such as a widget of width 0.
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

// Shared by heightForWidth() and paintEvent(); another font in one of them would make the reserved
// height wrong.
const FontSpec kTaskTextFont { 14, QFont::Bold };
// Gaps between chips side by side, between stacked chips, and between the path line and the chips.
// Measuring and painting must use the same ones.
constexpr qreal kChipSpacing = 12;
constexpr qreal kChipColumnSpacing = 4;
constexpr qreal kMetaSpacing = 6;

} // namespace

QString planDayLabel(const QDate& day)
{
    return DateFormat::format(day, QStringLiteral("EEEdMMM"));
}

QString planDayLabel(const QDate& day, const QDate& today)
{
    // The calendar year decides, not the distance: with today on Dec 30, 2025, the day Jan 2, 2026
    // gets its year although it is three days away.
    if (day.year() == today.year())
        return planDayLabel(day);
    return DateFormat::format(day, QStringLiteral("yEEEdMMM"));
}

// --- KeyCap ---

QFont KeyCap::font()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSizeF KeyCap::size(const QString& text)
{
    const QFontMetricsF metrics(font());
    // Leaves 4 at each side of the text and 1 above and below, in whole units: a text 6.2 wide
    // gives 7 + 8 = 15. Callers place what follows the cap by this size, and paint() draws its box
    // with it.
    return { std::ceil(metrics.horizontalAdvance(text)) + 8, std::ceil(metrics.height()) + 2 };
}

void KeyCap::paint(QPainter& painter, const QPointF& topLeft, const QString& text, const QColor& color)
{
    const QRectF box(topLeft, size(text));
    // The cap leaves the caller's pen, brush and font as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = color;
    // The outline takes a share of the ink's own alpha, so an ink at 0.5 gets an outline at 0.225.
    outline.setAlphaF(outline.alphaF() * 0.45f);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a unit inwards keeps the whole 1-wide stroke inside the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

// --- PlanTaskText ---

PlanTaskText::PlanTaskText(QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
{
    // Tells layouts that the height depends on the width, in step with hasHeightForWidth().
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PlanTaskText::setText(const QString& text)
{
    m_text = text;
    // Screen readers get the text as shown, without its Markdown marks. New text can wrap to
    // another number of lines, so the layout has to measure again as well as repaint.
    setAccessibleName(shownText());
    updateGeometry();
    update();
}

QString PlanTaskText::shownText() const
{
    // Parsed afresh from m_text on each call, so it cannot fall behind what paintEvent() draws.
    return attributedText(m_text).text;
}

int PlanTaskText::heightForWidth(int width) const
{
    const TitleText title = attributedText(m_text);
    // A space stands in for an empty text, so the block keeps the height of one line.
    QTextLayout layout(title.text.isEmpty() ? QStringLiteral(" ") : title.text, makeFont(kTaskTextFont));
    // Formats can change glyph widths and with them the line breaks, so measuring needs them as
    // much as painting does.
    layout.setFormats(title.formats);
    return int(std::ceil(layoutWrapped(layout, width)));
}

QSize PlanTaskText::sizeHint() const
{
    // 400 is only a width to measure at; a layout asks heightForWidth() again with the real one.
    return { 400, heightForWidth(400) };
}

void PlanTaskText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    TitleText title = attributedText(m_text);
    // Links get their colour while painting and not in setText(), so a new accent shows with the
    // next repaint. Only the foreground changes, which leaves the line breaks as heightForWidth()
    // measured them.
    for (QTextLayout::FormatRange& range : title.formats) {
        if (range.format.isAnchor())
            range.format.setForeground(style().accent());
    }
    QTextLayout layout(title.text, makeFont(kTaskTextFont));
    layout.setFormats(title.formats);
    layoutWrapped(layout, width());
    // The pen colours the text that has no foreground of its own; links keep the accent set above.
    p.setPen(color(ColorToken::ink()));
    layout.draw(&p, QPointF(0, 0));
}

// --- PlanCardMeta ---

PlanCardMeta::PlanCardMeta(
    QString notePath, QList<PlanCardInfo::Chip> chips, QFont font, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_path(std::move(notePath))
    , m_chips(std::move(chips))
    , m_font(std::move(font))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_path);
}

void PlanCardMeta::setContent(QString notePath, QList<PlanCardInfo::Chip> chips)
{
    m_path = std::move(notePath);
    m_chips = std::move(chips);
    setAccessibleName(m_path);
    updateGeometry();
    update();
}

qreal PlanCardMeta::chipWidth(const PlanCardInfo::Chip& chip) const
{
    // Rounded up with one unit to spare, so rounding cannot leave the box narrower than its label:
    // 52.3 becomes 54.
    return std::ceil(chipLabelSize(chip.symbol, chip.text, m_font).width()) + 1;
}

qreal PlanCardMeta::lineHeight() const
{
    return std::ceil(QFontMetricsF(m_font).height());
}

// Asked by heightForWidth() and paintEvent() alike, so both choose the same arrangement. Gaps
// count only between chips: widths of 50, 60 and 70 need 180 + 2 * 12 = 204, so they stand in a
// row at 204 and in a column at 203.
bool PlanCardMeta::chipsInOneRow(int width) const
{
    qreal total = 0;
    for (const PlanCardInfo::Chip& chip : m_chips)
        total += chipWidth(chip);
    if (m_chips.size() > 1)
        total += kChipSpacing * qreal(m_chips.size() - 1);
    return total <= width;
}

int PlanCardMeta::heightForWidth(int width) const
{
    // With lines of 14 and three chips, a row needs 14 + 6 + 14 = 34 and a column 14 + 6 + 3 * 14
    // + 2 * 4 = 70. Without chips the path line is all there is.
    const qreal line = lineHeight();
    qreal height = line;
    if (!m_chips.isEmpty()) {
        height += kMetaSpacing;
        if (chipsInOneRow(width))
            height += line;
        else
            height += line * qreal(m_chips.size()) + kChipColumnSpacing * qreal(m_chips.size() - 1);
    }
    return int(std::ceil(height));
}

QSize PlanCardMeta::sizeHint() const
{
    return { 400, heightForWidth(400) };
}

QSize PlanCardMeta::minimumSizeHint() const
{
    // A chip is never cut: the widest one sets the narrowest the block may be.
    qreal widest = 40;
    for (const PlanCardInfo::Chip& chip : m_chips)
        widest = std::max(widest, chipWidth(chip));
    // The height belongs to that same narrow width, at which several chips usually stack.
    return { int(widest), heightForWidth(int(widest)) };
}

void PlanCardMeta::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor secondary = color(ColorToken::inkSecondary());
    const QColor late = style().ink(Ink::Urgent);
    const qreal line = lineHeight();
    const QFontMetricsF metrics(m_font);
    // Room for the symbol and its gap, taken off the width before the path is cut: a font 15 high
    // gives 12 + 4 = 16.
    const qreal icon = metrics.height() * 0.8 + 4;
    // The path, cut in its middle so the folder's start and the note's name both show.
    const QString path = metrics.elidedText(m_path, Qt::ElideMiddle, std::max<qreal>(0, width() - icon));
    paintChipLabel(p, QRectF(0, 0, width(), line), QStringLiteral("doc.text"), path, m_font, secondary);
    if (m_chips.isEmpty())
        return;
    qreal y = line + kMetaSpacing;
    const bool row = chipsInOneRow(width());
    qreal x = 0;
    // In a row only x moves and in a column only y, by the same steps that chipsInOneRow() and
    // heightForWidth() add up.
    for (const PlanCardInfo::Chip& chip : m_chips) {
        const qreal w = chipWidth(chip);
        paintChipLabel(p, QRectF(x, y, w, line), chip.symbol, chip.text, m_font, chip.isLate ? late : secondary);
        if (row)
            x += w + kChipSpacing;
        else
            y += line + kChipColumnSpacing;
    }
}

// --- PlanStatGrid ---

PlanStatGrid::PlanStatGrid(QStringList labels, int columns, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_labels(std::move(labels))
    , m_columns(std::max(1, columns))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // One zero for each label, so the grid can be painted before setCounts() is called.
    m_counts = QList<int>(m_labels.size(), 0);
}

void PlanStatGrid::setCounts(const QList<int>& counts)
{
    m_counts = counts;
    // Counts belong to labels by position. A short list is filled up with zeros and a long one is
    // cut, which keeps m_counts[i] below in range.
    m_counts.resize(m_labels.size());
    QStringList names;
    // The numbers are only painted, so the accessible name spells them out, as in "3 kept for
    // today, 1 moved later".
    for (int i = 0; i < m_labels.size(); ++i)
        names.append(QStringLiteral("%1 %2").arg(m_counts[i]).arg(m_labels[i]));
    setAccessibleName(names.join(QStringLiteral(", ")));
    update();
}

int PlanStatGrid::rows() const
{
    // Rounds up so that a part-filled last row counts: 4 labels in 3 columns give (4 + 2) / 3 = 2.
    // The constructor raises m_columns to at least 1, so this never divides by zero.
    return int((m_labels.size() + m_columns - 1) / m_columns);
}

qreal PlanStatGrid::statHeight() const
{
    return statSize(QString()).height();
}

int PlanStatGrid::heightForWidth(int) const
{
    // The width plays no part, as the number of columns is fixed. Two rows of 50 give 100 + 12 =
    // 112; with no rows, max() keeps the gap count from becoming -1.
    return int(std::ceil(rows() * statHeight() + std::max(0, rows() - 1) * 12.0));
}

QSize PlanStatGrid::sizeHint() const
{
    return { 400, heightForWidth(400) };
}

void PlanStatGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The gaps come off before the division: at width 400 with 4 columns a cell is (400 - 36) / 4
    // = 91 wide, and the second one starts at 103.
    const qreal cell = (width() - 12.0 * (m_columns - 1)) / m_columns;
    for (int i = 0; i < m_labels.size(); ++i) {
        const int row = i / m_columns;
        const int column = i % m_columns;
        const qreal left = column * (cell + 12);
        const qreal top = row * (statHeight() + 12);
        // The statistic's own 12-point padding lies over the gaps, so its caption has the whole column.
        paintStat(p, QRectF(left - 12, top, cell + 24, statHeight()), m_counts.value(i), m_labels[i], 0, appearance());
    }
}

// --- PlanAllSet ---

PlanAllSet::PlanAllSet(const PlanReview& review, int todayCount, int columns, QFont leadFont, QWidget* buttons,
    QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_verdict(new QLabel)
    , m_appear(0, this, style)
    , m_effect(new AppearEffect(this))
{
    setObjectName(QStringLiteral("planAllSet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_verdict->setObjectName(QStringLiteral("planVerdict"));
    m_verdict->setTextFormat(Qt::PlainText);
    m_verdict->setWordWrap(true);
    m_verdict->setAlignment(Qt::AlignHCenter);
    m_verdict->setFont(leadFont);
    m_verdict->setContentsMargins(0, 6, 0, 0);
    m_hero = new AuroraHero(themedAssetName(QStringLiteral("FirstRunAllSet"), this->style().theme()),
        QStringLiteral("All set"), nullptr, nullptr, style);
    // The effect covers the hero alone, so the verdict, the counts and the buttons are fully there
    // from the start.
    m_hero->setGraphicsEffect(m_effect);
    layout->addWidget(m_hero);
    // The verdict wraps over the full width (an aligned item would keep its one-line width).
    layout->addWidget(m_verdict);

    layout->addSpacing(18);
    // setFigures() lists its counts in the order of these labels; position is all that ties them
    // together.
    m_stats = new PlanStatGrid({ QStringLiteral("kept for today"), QStringLiteral("moved later"),
                                   QStringLiteral("done"), QStringLiteral("undated / dropped") },
        columns, nullptr, style);
    m_stats->setObjectName(QStringLiteral("planStats"));
    layout->addWidget(m_stats);

    if (buttons) {
        layout->addSpacing(18);
        layout->addWidget(buttons);
    }

    connect(&m_appear, &MotionValue::valueChanged, this, &PlanAllSet::applyProgress);
    // valueChanged reports only changes, so the starting value 0 is applied by hand. The hero
    // stays hidden until showEvent() sets the target.
    applyProgress();
    setFigures(review, todayCount);
    // The base class cannot reach this override while it is being constructed, so the first
    // colours are set here.
    styleChanged();
}

void PlanAllSet::setFigures(const PlanReview& review, int todayCount)
{
    // Only texts and numbers change here, so a summary on screen takes new figures without its
    // hero appearing again.
    m_verdict->setText(PlanTodayTexts::verdict(todayCount, int(review.queue.size())));
    m_stats->setCounts(
        { review.outcomeCount(PlanToday::Outcome::KeptToday), review.outcomeCount(PlanToday::Outcome::MovedLater),
            review.outcomeCount(PlanToday::Outcome::Done), review.outcomeCount(PlanToday::Outcome::UndatedOrDropped) });
}

void PlanAllSet::showEvent(QShowEvent* event)
{
    StyledWidget::showEvent(event);
    // A widget gets this event again after each hide; the entrance belongs to the first one only.
    if (m_shown)
        return;
    m_shown = true;
    m_appear.setTarget(1, &MotionToken::snappy());
}

void PlanAllSet::applyProgress()
{
    const qreal progress = m_appear.value();
    m_effect->setProgress(progress);
    // From 1 on, the effect is switched off, so the finished hero is drawn directly and no longer
    // through the effect.
    m_effect->setEnabled(progress < 1);
}

void PlanAllSet::styleChanged()
{
    setTextColor(m_verdict, color(ColorToken::inkSecondary()));
    // The asset's name depends on the theme, so the picture is chosen again. The hero keeps its
    // ArtView inside, which is why it is looked up by type.
    if (auto* art = m_hero->findChild<ArtView*>())
        art->setImageName(themedAssetName(QStringLiteral("FirstRunAllSet"), style().theme()));
}

// --- PlanTodayBanner ---

PlanTodayBanner::PlanTodayBanner(int lateCount, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_lateCount(lateCount)
    , m_sunPlace(new QSpacerItem(24, 24, QSizePolicy::Fixed, QSizePolicy::Fixed))
    , m_text(new QLabel)
    , m_dismiss(new AuroraButton(QStringLiteral("Not now"), false, false, nullptr, style))
    , m_plan(new AuroraButton(QStringLiteral("Plan today"), true, false, nullptr, style))
{
    setObjectName(QStringLiteral("planTodayBanner"));
    auto* row = new QHBoxLayout(this);
    // The card is painted 4 below the top and leaves 8 for its shadow; the row is padded 12 inside it.
    row->setContentsMargins(8, 4 + 12, 12 - 4, 8 + 12);
    row->setSpacing(0);
    // The spacer only holds the place. The row owns it and sets its geometry, which paintEvent()
    // reads to centre the sun.
    row->addItem(m_sunPlace);
    row->addSpacing(8);
    m_text->setObjectName(QStringLiteral("planBannerText"));
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setFont(makeFont(FontToken::bodyText));
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    row->addSpacing(12);
    m_dismiss->setObjectName(QStringLiteral("planBannerDismiss"));
    m_plan->setObjectName(QStringLiteral("planBannerPlan"));
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    row->addWidget(m_plan, 0, Qt::AlignVCenter);
    connect(m_dismiss, &QAbstractButton::clicked, this, &PlanTodayBanner::dismissRequested);
    connect(m_plan, &QAbstractButton::clicked, this, &PlanTodayBanner::planRequested);
    styleChanged();
}

void PlanTodayBanner::setLateCount(int lateCount)
{
    if (m_lateCount == lateCount)
        return;
    m_lateCount = lateCount;
    // styleChanged() builds the whole text, number included, so it serves a new count as well as
    // new colours.
    styleChanged();
}

// The colours are written into the rich text and into the sun's pixmap, so both are made again for
// each style.
void PlanTodayBanner::styleChanged()
{
    // Fixed words and a number only, so rich text carries no user text here.
    const QString text
        = QStringLiteral("<span style=\"font-weight:600; color:%1\">%2</span>"
                         "<span style=\"color:%3\">%4</span>")
              .arg(color(ColorToken::ink()).name(), PlanTodayTexts::bannerGreeting.toHtmlEscaped(),
                  color(ColorToken::inkSecondary()).name(), PlanTodayTexts::bannerMessage(m_lateCount).toHtmlEscaped());
    m_text->setText(text);
    // The plain words, without the markup the label shows.
    m_text->setAccessibleName(PlanTodayTexts::bannerGreeting + PlanTodayTexts::bannerMessage(m_lateCount));
    QFont sunFont = makeFont(FontSpec { 14, QFont::Medium });
    const int size = int(std::ceil(QFontMetricsF(sunFont).height()));
    m_sun = Icons::icon(QStringLiteral("sun.max"), color(ColorToken::inkSecondary()))
                .pixmap(QSize(size, size), devicePixelRatioF());
    update();
    m_plan->setAccent(style().accent());
}

void PlanTodayBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Leaves 4 free above and 8 below: in a banner 64 high the card runs from 4 to 56.
    const QRectF card = QRectF(rect()).adjusted(0, 4, 0, -8);
    // The card spans the whole width, so a card's usual shadow would be cut off at the sides and the bottom:
    // this one is cast by a narrower shape with a blur that fades out within the 8 points below the card.
    constexpr qreal kBlur = 5;
    paintShadow(p, card.adjusted(2 * kBlur, 0, -2 * kBlur, 0), 16, QColor::fromRgbF(0, 0, 0, 0.08f), kBlur, { 0, 2 });
    paintFrostedFace(p, card, std::nullopt, appearance());
    if (appearance() == Appearance::Light) {
        // On the white list the frost alone hardly shows: a hairline gives the card its edge.
        QColor edge = color(ColorToken::hairline());
        // Doubled but capped, since an alpha ends at 1: 0.1 becomes 0.2, and 0.6 becomes 1.
        edge.setAlphaF(std::min<float>(1.0f, float(edge.alphaF()) * 2));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
    const QSizeF sun = m_sun.deviceIndependentSize();
    // Centred by its logical size, because the pixmap's own rect counts device pixels. A sun of 17
    // in the 24-wide place starts 3.5 in.
    p.drawPixmap(QRectF(QRectF(m_sunPlace->geometry()).center() - QPointF(sun.width(), sun.height()) / 2, sun), m_sun,
        QRectF(m_sun.rect()));
}

} // namespace zembra
