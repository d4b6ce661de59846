/*
 * Turns a recap's figures into bars and draws them. setFigures stores the figures and builds the
 * labels, grow starts a clock, and each clock tick writes the elapsed milliseconds into
 * m_elapsedMs and asks for a repaint. barGrow turns that number into the share of its height a bar
 * has reached, which both paintEvent and barRect use, so the reported rectangle matches the
 * painted one. Until grow is called the bars stay flat. The figures have to be set before that
 * call, because the length of the animation depends on the number of bars.
 */
#include "planning/ui/RecapChart.h"

#include "planning/ui/RecapChartLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace zembra {

namespace {

QFont valueFont()
{
    return makeFont(FontSpec { 12, QFont::Normal, false, true });
}

QFont labelFont()
{
    return makeFont(FontToken::caption);
}

} // namespace

RecapChart::RecapChart(QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
{
    setObjectName(QStringLiteral("recapChart"));
    setFixedHeight(int(RecapChartLayout::kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_clock.setStartValue(0.0);
    m_clock.setEndValue(1.0);
    connect(&m_clock, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The clock runs linearly from 0 to 1, so the product is the time since the start: 0.5 of
        // a 600 ms run gives 300.
        m_elapsedMs = value.toReal() * m_clock.duration();
        update();
    });
}

void RecapChart::setFigures(const Moments::Week& figures, Moments::Span span, const InsightTexts::DayTexts& texts)
{
    m_figures = figures;
    m_span = span;
    m_labels.clear();
    for (int i = 0; i < figures.days.size(); ++i) {
        // A thinned-out bucket still gets an empty entry, so that a label's position in the list
        // stays the bucket's index.
        m_labels.append(InsightTexts::showsBucketLabel(figures, i)
                ? texts.shortLabel(InsightTexts::bucketDate(figures, span, i))
                : QString());
    }
    // The chart of another span stands at the height the old one had reached.
    if (m_clock.state() == QAbstractAnimation::Running)
        m_clock.stop();
    // This is the end of the timeline, where grown bars stand at full height. The clock has to be
    // stopped first, or its next tick would overwrite the value. Before grow is called the value
    // has no effect, since barGrow returns 0.
    m_elapsedMs = RecapChartLayout::totalMs(barCount(), InsightTexts::isDense(m_figures));
    setAccessibleName(InsightTexts::accessibleLabel(figures, span, texts));
    update();
}

void RecapChart::grow(bool animate)
{
    // Only the first call has an effect, so a chart that is hidden and shown again does not rise a
    // second time.
    if (m_grown)
        return;
    m_grown = true;
    const int total = RecapChartLayout::totalMs(barCount(), InsightTexts::isDense(m_figures));
    if (!animate || style().reduceMotion()) {
        m_elapsedMs = total;
        update();
        return;
    }
    m_elapsedMs = 0;
    m_clock.setDuration(total);
    m_clock.start();
}

qreal RecapChart::barGrow(int index) const
{
    if (!m_grown)
        return 0;
    return RecapChartLayout::growAt(index, InsightTexts::isDense(m_figures), m_elapsedMs);
}

qreal RecapChart::labelHeight() const
{
    return QFontMetricsF(labelFont()).height();
}

QRectF RecapChart::barRect(int index) const
{
    if (index < 0 || index >= barCount())
        return {};
    const int scale = InsightTexts::chartScale(m_figures);
    const QRectF column = RecapChartLayout::column(width(), barCount(), index);
    return RecapChartLayout::bar(
        column, InsightTexts::barHeight(m_figures.days[index], scale), barGrow(index), labelHeight());
}

QString RecapChart::bucketLabel(int index) const
{
    return m_labels.value(index);
}

QSize RecapChart::sizeHint() const
{
    return { 400, int(RecapChartLayout::kHeight) };
}

QSize RecapChart::minimumSizeHint() const
{
    return { 120, int(RecapChartLayout::kHeight) };
}

void RecapChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dense = InsightTexts::isDense(m_figures);
    const int count = barCount();
    const int scale = InsightTexts::chartScale(m_figures);
    const QFont values = valueFont();
    const QFont labels = labelFont();
    const qreal labelH = labelHeight();
    const qreal valueH = QFontMetricsF(values).height();
    const QColor secondary = color(ColorToken::inkSecondary());
    const QColor green = color(ColorToken::success());

    for (int i = 0; i < count; ++i) {
        const QRectF column = RecapChartLayout::column(width(), count, i);
        const qreal full = InsightTexts::barHeight(m_figures.days[i], scale);

        if (!dense) {
            const QString value = InsightTexts::valueLabel(m_figures, i);
            // A fresh copy for each bucket, so shrinking one number leaves the next at its normal
            // size. A number 40 wide in a column 32 wide is scaled by 0.8; in a column 20 wide the
            // limit of 0.7 holds and it stays about 28 wide.
            QFont font = values;
            const qreal natural = QFontMetricsF(font).horizontalAdvance(value);
            // A number wider than its column shrinks, down to 0.7 of its size.
            if (natural > column.width() && natural > 0)
                font.setPointSizeF(values.pointSizeF() * std::max(0.7, column.width() / natural));
            p.setFont(font);
            p.setPen(secondary);
            p.drawText(
                RecapChartLayout::valueLabel(column, full, labelH, valueH), Qt::AlignHCenter | Qt::AlignBottom, value);
        }

        const QRectF bar = RecapChartLayout::bar(column, full, barGrow(i), labelH);
        if (bar.height() > 0) {
            QColor fill = green;
            fill.setAlphaF(m_figures.best == i ? 1.0 : 0.6);
            const qreal radius = RecapChartLayout::cornerRadius(bar, dense);
            QPainterPath path;
            path.addRoundedRect(bar, radius, radius);
            p.fillPath(path, fill);
        }

        const QString label = m_labels.value(i);
        if (!label.isEmpty()) {
            // A dense chart's label keeps its natural width, centred on its narrow column.
            const qreal w = std::max(column.width(), QFontMetricsF(labels).horizontalAdvance(label) + 2);
            // With the column's centre at 50 and a width of 22 the box runs from 39 to 61, even if
            // the column itself is narrower.
            const QRectF box(column.center().x() - w / 2, column.bottom() - labelH, w, labelH);
            p.setFont(labels);
            p.setPen(secondary);
            p.drawText(box, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, label);
        }
    }
}

} // namespace zembra
