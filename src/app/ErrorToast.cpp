/*
 * Drives the toast from a single progress value between 0 and 1. setMessage() sets the sentence,
 * m_shown and the target of the motion; each change of the value then runs applyProgress(), which
 * sets the opacity and hides the widget once a leaving toast has reached 0. motionChanged() tells
 * the host to read offset() again, since the toast doesn't move itself.
 */
#include "app/ErrorToast.h"

#include "app/style/Icons.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace zembra {

namespace {

const Motion& toastMotion()
{
    // Built on first use and kept for the whole run, so the pointer handed to setTarget() stays
    // valid during a motion.
    static const Motion motion { 200, QEasingCurve(QEasingCurve::OutCubic) };
    return motion;
}

// The warning sign, drawn 13 points high in yellow.
class WarningSign : public StyledWidget {
public:
    using StyledWidget::StyledWidget;
    QSize sizeHint() const override { return { 16, 16 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Icons::paint(p, QRectF(rect()).center(), 15, QStringLiteral("exclamationmark.triangle.fill"),
            color(SystemColor::yellow()));
    }
};

} // namespace

ErrorToast::ErrorToast(QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_label(new QLabel(this))
    , m_close(new QToolButton(this))
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_progress(0, this, style)
{
    setObjectName(QStringLiteral("errorToast"));
    m_label->setObjectName(QStringLiteral("errorToastMessage"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(makeFont(FontSpec { 13 }));
    m_close->setObjectName(QStringLiteral("errorToastClose"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(QStringLiteral("Dismiss"));
    m_close->setAccessibleName(QStringLiteral("Dismiss"));
    m_close->setIconSize(QSize(11, 11));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px; }"));

    auto* layout = new QHBoxLayout(this);
    const int m = kShadowMargin;
    layout->setContentsMargins(m + 14, m + 10, m + 14, m + 10);
    layout->setSpacing(10);
    layout->addWidget(new WarningSign(this, style), 0, Qt::AlignVCenter);
    layout->addWidget(m_label, 1, Qt::AlignVCenter);
    layout->addWidget(m_close, 0, Qt::AlignVCenter);

    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    // The toast is already hidden when the signal goes out, so a receiver that answers with
    // setMessage(none) finds m_shown false and starts no fade.
    connect(m_close, &QToolButton::clicked, this, [this] {
        hideNow();
        Q_EMIT dismissRequested();
    });
    connect(&m_progress, &MotionValue::valueChanged, this, &ErrorToast::applyProgress);
    styleChanged();
    QWidget::hide();
}

void ErrorToast::setMessage(const std::optional<QString>& message)
{
    if (message) {
        m_label->setText(*message);
        // m_shown is also false while the toast fades out, so a sentence arriving then sends the
        // progress back towards 1.
        if (!m_shown) {
            m_shown = true;
            QWidget::show();
            m_progress.setTarget(1, &toastMotion());
        }
        Q_EMIT motionChanged();
    } else if (m_shown) {
        m_shown = false;
        m_progress.setTarget(0, &toastMotion());
    }
    applyProgress();
}

QString ErrorToast::message() const
{
    // The label keeps its text during the fade-out, so m_shown decides whether there is a message.
    return m_shown ? m_label->text() : QString();
}

void ErrorToast::hideNow()
{
    // Cleared before the progress changes, because applyProgress() hides the widget only when
    // m_shown is false.
    m_shown = false;
    m_progress.setValue(0);
    applyProgress();
}

int ErrorToast::heightForWidth(int width) const
{
    const int m = kShadowMargin;
    // Mirrors the constructor's layout: 28 for both side margins of 14, 16 for the sign and twice
    // 10 for the spacing. A width of 400 with a 20 wide button leaves 400 - 36 - 28 - 16 - 20 - 20
    // = 280 for the label. The two places have to change together.
    const int labelWidth = std::max(40, width - 2 * m - 28 - 16 - 10 - 10 - m_close->sizeHint().width());
    const int text = std::max(m_label->heightForWidth(labelWidth), m_close->sizeHint().height());
    return text + 20 + 2 * m;
}

int ErrorToast::offset() const
{
    // A toast 100 high is 82 below its resting place at progress 0, 41 at one half and 0 at 1.
    return int(std::lround((1 - m_progress.value()) * (height() - kShadowMargin)));
}

void ErrorToast::applyProgress()
{
    const qreal progress = m_progress.value();
    m_opacity->setOpacity(progress);
    // At full opacity the effect is switched off, so the toast is painted directly and not through
    // an off-screen pixmap.
    m_opacity->setEnabled(progress < 1);
    // Progress is 0 at the start of the fade-in too, so m_shown has to be tested as well.
    if (!m_shown && progress <= 0)
        QWidget::hide();
    Q_EMIT motionChanged();
}

void ErrorToast::styleChanged()
{
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, color(ColorToken::ink()));
    m_label->setPalette(palette);
    const QColor secondary = color(ColorToken::inkSecondary());
    m_close->setIcon(Icons::icon(QStringLiteral("xmark"), secondary));
}

void ErrorToast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painting is clipped to the widget, so the card is inset to leave room for its shadow.
    const QRectF card = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    paintShadow(p, card, 10, QColor::fromRgbF(0, 0, 0, 0.18f), 16, { 0, 8 });
    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    const bool dark = appearance() == Appearance::Dark;
    p.fillPath(shape, dark ? QColor(44, 44, 46, 245) : QColor(250, 250, 252, 245));
    QColor stroke = color(ColorToken::ink());
    stroke.setAlphaF(0.08f);
    p.setPen(QPen(stroke, 1));
    p.drawPath(shape);
}

} // namespace zembra
