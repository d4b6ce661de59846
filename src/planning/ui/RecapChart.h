#pragma once

#include "app/style/Components.h"
#include "planning/InsightTexts.h"
#include "planning/Moments.h"

#include <QVariantAnimation>

namespace zembra {

// The recap's bar chart: one column per bucket with its value over the bar (not in a dense month), the bar in the
// chart green (the best bucket opaque), and the bucket's short label below. The bars grow from the bottom one
// after the other when `grow` is called; under reduce motion they stand at full height at once. For
// accessibility the chart is one element labelled with the buckets reached so far.
class RecapChart : public StyledWidget {
    Q_OBJECT
public:
    explicit RecapChart(QWidget* parent = nullptr, StyleState* style = nullptr);

    // New figures replace the bars; whether they are grown stays as it was.
    void setFigures(const Moments::Week& figures, Moments::Span span, const InsightTexts::DayTexts& texts);
    // Raises the bars: animated unless reduce motion is on or `animate` is false.
    void grow(bool animate = true);

    bool isGrown() const { return m_grown; }
    bool isGrowing() const { return m_clock.state() == QAbstractAnimation::Running; }
    int barCount() const { return int(m_figures.days.size()); }
    // How far bar `index` stands, 0 to 1.
    qreal barGrow(int index) const;
    // The bar's drawn rectangle and its bucket label as drawn ("" when thinned out).
    QRectF barRect(int index) const;
    QString bucketLabel(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal labelHeight() const;

    Moments::Week m_figures;
    Moments::Span m_span = Moments::Span::Week;
    QStringList m_labels;
    bool m_grown = false;
    qreal m_elapsedMs = 0;
    QVariantAnimation m_clock;
};

} // namespace zembra
