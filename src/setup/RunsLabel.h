#pragma once

#include "setup/OnboardingRules.h"

#include <QColor>
#include <QFont>
#include <QTextDocument>
#include <QWidget>

namespace zembra {

// A wrapped line of text runs (plain, bold, monospaced), each run inserted as plain text: names and paths are
// never read as markup.
class RunsLabel : public QWidget {
    Q_OBJECT
public:
    explicit RunsLabel(QWidget* parent = nullptr);

    void setRuns(const onboarding::TextRuns& runs);
    void setBaseFont(const QFont& font);
    void setMonoFont(const QFont& font);
    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);
    void setExtraLineSpacing(qreal points);
    // The text as shown, runs joined.
    QString text() const { return onboarding::joined(m_runs); }
    const onboarding::TextRuns& runs() const { return m_runs; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();

    onboarding::TextRuns m_runs;
    QFont m_base;
    QFont m_mono;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    qreal m_extraSpacing = 0;
    mutable QTextDocument m_document;
};

} // namespace zembra
