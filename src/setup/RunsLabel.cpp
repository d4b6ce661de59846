/*
 * Draws text made of plain, bold and monospaced runs through a QTextDocument, wrapped to the
 * widget's width. The setters store their value and call rebuild(), which fills the document anew;
 * the size methods and paintEvent() then work from that one document, so its text width must match
 * the widget whenever it is drawn.
 */
#include "setup/RunsLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextOption>
#include <cmath>

namespace zembra {

RunsLabel::RunsLabel(QWidget* parent)
    : QWidget(parent)
    , m_base(font())
    , m_mono(font())
    , m_color(palette().color(QPalette::WindowText))
{
    m_document.setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), and wrapped lines could be cut
    // off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

void RunsLabel::setRuns(const onboarding::TextRuns& runs)
{
    if (m_runs == runs)
        return;
    m_runs = runs;
    rebuild();
}

void RunsLabel::setBaseFont(const QFont& font)
{
    m_base = font;
    rebuild();
}

void RunsLabel::setMonoFont(const QFont& font)
{
    m_mono = font;
    rebuild();
}

void RunsLabel::setColor(const QColor& color)
{
    m_color = color;
    rebuild();
}

void RunsLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    rebuild();
}

void RunsLabel::setExtraLineSpacing(qreal points)
{
    m_extraSpacing = points;
    rebuild();
}

void RunsLabel::rebuild()
{
    m_document.clear();
    m_document.setDefaultFont(m_base);
    QTextOption option(m_alignment);
    option.setWrapMode(QTextOption::WordWrap);
    m_document.setDefaultTextOption(option);
    QTextCursor cursor(&m_document);
    QTextBlockFormat block;
    block.setAlignment(m_alignment);
    if (m_extraSpacing > 0)
        block.setLineHeight(m_extraSpacing, QTextBlockFormat::LineDistanceHeight);
    // Set before any text goes in, so blocks started by line breaks in the runs inherit the
    // alignment and spacing.
    cursor.setBlockFormat(block);
    for (const onboarding::TextRun& run : std::as_const(m_runs)) {
        QTextCharFormat format;
        QFont font = m_base;
        if (run.kind == onboarding::TextRun::Kind::Bold)
            font.setBold(true);
        else if (run.kind == onboarding::TextRun::Kind::Mono)
            font = m_mono;
        format.setFont(font);
        format.setForeground(m_color);
        cursor.insertText(run.text, format);
    }
    if (width() > 0)
        m_document.setTextWidth(width());
    // The text is painted by hand, so assistive tools can read it only through the accessible
    // name.
    setAccessibleName(text());
    updateGeometry();
    update();
}

int RunsLabel::heightForWidth(int width) const
{
    // Measuring changes the shared document, so the widget's own width is put back afterwards. The
    // height is rounded up, 33.2 to 34, to keep the last line whole.
    m_document.setTextWidth(width);
    const int height = int(std::ceil(m_document.size().height()));
    m_document.setTextWidth(this->width());
    return height;
}

QSize RunsLabel::sizeHint() const
{
    const int idealWidth = int(std::ceil(m_document.idealWidth()));
    // Wide text is capped at 640 and its height taken at that width: an ideal width of 900 gives
    // 640 and the height of the wrapped lines.
    return { qMin(idealWidth, 640), heightForWidth(qMin(idealWidth, 640)) };
}

QSize RunsLabel::minimumSizeHint() const
{
    // The height is for the current width, but at least 40, so a layout cannot squeeze out lines
    // that are needed now.
    return { 40, heightForWidth(qMax(width(), 40)) };
}

void RunsLabel::resizeEvent(QResizeEvent*)
{
    m_document.setTextWidth(width());
}

void RunsLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_document.setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, m_color);
    m_document.documentLayout()->draw(&painter, context);
}

} // namespace zembra
