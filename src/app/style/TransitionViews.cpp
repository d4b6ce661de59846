/*
 * Animates content that is replaced or revealed. ContentSwap photographs the old content into a
 * LeavingPicture that fades out, while the target arrives through a TransitionEffect; SwitchPlace
 * adds pages and a height that moves between them. EdgeReveal slides a single content down from
 * its top edge and grows with it. In each, a MotionValue drives the progress, and its changes lead
 * to an apply step that updates the look and the layout. A swap has to begin before the old
 * content is altered, since the picture is taken at that moment.
 */
#include "app/style/TransitionViews.h"

#include "app/style/StyleState.h"

#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <cmath>

namespace zembra {

namespace {

// The height a widget asks for at a width.
int naturalHeight(const QWidget* widget, int width)
{
    // A negative answer means the widget has no height for this width, so the size hint decides.
    if (widget->hasHeightForWidth()) {
        const int height = widget->heightForWidth(width);
        if (height >= 0)
            return height;
    }
    return widget->sizeHint().height();
}

QSizePolicy placePolicy()
{
    // With a fixed vertical policy the layout follows the reported height, which is why the places
    // call updateGeometry as they animate.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    return policy;
}

} // namespace

// --- TransitionEffect ---

TransitionEffect::TransitionEffect(QObject* parent)
    : QGraphicsEffect(parent)
{
}

void TransitionEffect::setLook(const TransitionLook& look)
{
    if (look == m_look)
        return;
    m_look = look;
    // Must follow the assignment, as boundingRectFor reads m_look.
    updateBoundingRect();
    update();
}

QRectF TransitionEffect::boundingRectFor(const QRectF& rect) const
{
    // Covers both the resting and the moved position, so shifted content is not cut off.
    return rect.united(rect.translated(m_look.offset));
}

void TransitionEffect::draw(QPainter* painter)
{
    if (m_look.isAtRest()) {
        drawSource(painter);
        return;
    }
    if (m_look.opacity <= 0)
        return;
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    painter->save();
    // Multiplied, so an opacity already set on the painter is kept.
    painter->setOpacity(painter->opacity() * m_look.opacity);
    painter->translate(m_look.offset);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

// --- LeavingPicture ---

// A picture of content that was replaced, fading out where the content stood; it goes away once faded.
class LeavingPicture : public QWidget {
public:
    LeavingPicture(QWidget* parent, const QPixmap& picture, const QRect& place, const TransitionLook& from,
        const Motion& motion, StyleState* style)
        : QWidget(parent)
        , m_picture(picture)
        , m_from(from)
        , m_progress(0, this, style)
    {
        setObjectName(QStringLiteral("leavingPicture"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // A widget sits on whole pixels, so the fractional rest is left to painting. Floor keeps
        // that rest in 0..1 for negative offsets too: -2.25 splits into -3 and 0.75. The extra
        // pixel of width and height below makes room for it.
        const QPoint whole(int(std::floor(from.offset.x())), int(std::floor(from.offset.y())));
        m_fraction = from.offset - QPointF(whole);
        setGeometry(place.translated(whole).adjusted(0, 0, 1, 1));
        connect(&m_progress, &MotionValue::valueChanged, this, [this] {
            update();
            if (m_progress.value() >= 1)
                deleteLater();
        });
        show();
        m_progress.setTarget(1, &motion);
    }

    TransitionLook look() const { return leavingLook(m_from, m_progress.value()); }
    void seek(qreal progress) { m_progress.setValue(progress); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Takes the opacity alone from the look: the picture fades where it stood and does not
        // travel.
        p.setOpacity(look().opacity);
        p.drawPixmap(m_fraction, m_picture);
    }

private:
    QPixmap m_picture;
    TransitionLook m_from;
    QPointF m_fraction;
    MotionValue m_progress;
};

// --- ContentSwap ---

ContentSwap::ContentSwap(QWidget* target, const QPointF& travel, const Motion& motion, StyleState* style)
    : QObject(target)
    , m_target(target)
    , m_style(style)
    , m_travel(travel)
    , m_motion(motion)
    , m_progress(1, this, style)
    , m_effect(new TransitionEffect(target))
{
    // Progress starts at 1, at rest, so the effect is off until a swap begins. The target owns the
    // effect; setting another one on it would make Qt delete this one, which apply still uses.
    m_effect->setEnabled(false);
    target->setGraphicsEffect(m_effect);
    connect(&m_progress, &MotionValue::valueChanged, this, &ContentSwap::apply);
}

ContentSwap::~ContentSwap()
{
    // The pictures are children of the target's parent and would outlive the swap. Those already
    // gone have turned null, and deleting null does nothing.
    for (const QPointer<QWidget>& picture : std::as_const(m_leaving))
        delete picture.data();
}

StyleState& ContentSwap::style() const
{
    return m_style ? *m_style : StyleState::shared();
}

TransitionLook ContentSwap::look() const
{
    return arrivingLook(m_travel, m_progress.value());
}

QList<TransitionLook> ContentSwap::leavingLooks() const
{
    QList<TransitionLook> looks;
    for (const QPointer<QWidget>& picture : m_leaving) {
        if (picture)
            looks.append(static_cast<const LeavingPicture*>(picture.data())->look());
    }
    return looks;
}

// Call while the old content is still in place. A hidden target or reduced motion skips straight
// to the end state.
void ContentSwap::begin()
{
    if (!m_target || !m_target->isVisible() || style().reduceMotion()) {
        finish();
        return;
    }
    m_leaving.removeAll(nullptr);
    // Read before the progress is reset: if an earlier swap is half-way, the new picture starts at
    // that opacity and offset, so nothing jumps.
    const TransitionLook from = look();
    QWidget* parent = m_target->parentWidget();
    if (parent && from.opacity > 0) {
        // The picture of the content as it is, without the transition's own look, which the picture takes over.
        m_effect->setEnabled(false);
        const qreal ratio = m_target->devicePixelRatioF();
        // Sized in device pixels to stay sharp: 100 x 40 at ratio 2 gives a 200 x 80 pixmap.
        QPixmap picture(m_target->size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        // Without the window's background: only what the content paints itself.
        m_target->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        if (!picture.isNull()) {
            auto* leaving = new LeavingPicture(parent, picture, m_target->geometry(), from, m_motion, m_style);
            leaving->stackUnder(m_target);
            m_leaving.append(leaving);
        }
    }
    // Back to 0 first, so the run covers the whole transition. The apply after it also turns the
    // effect on again after the picture was taken.
    m_progress.setValue(0);
    m_progress.setTarget(1, &m_motion);
    apply();
}

void ContentSwap::seek(qreal progress)
{
    m_progress.setValue(progress);
    for (const QPointer<QWidget>& picture : std::as_const(m_leaving)) {
        if (picture)
            static_cast<LeavingPicture*>(picture.data())->seek(progress);
    }
    apply();
}

void ContentSwap::finish()
{
    for (const QPointer<QWidget>& picture : std::as_const(m_leaving))
        delete picture.data();
    m_leaving.clear();
    m_progress.setValue(1);
    apply();
}

void ContentSwap::apply()
{
    const TransitionLook now = look();
    m_effect->setLook(now);
    // At rest the content is painted directly, without the detour through the effect.
    m_effect->setEnabled(!now.isAtRest());
    Q_EMIT changed();
}

// --- SwitchPlace ---

SwitchPlace::SwitchPlace(const Motion& motion, QWidget* parent, StyleState* style)
    : QWidget(parent)
    , m_swap(this, QPointF(), motion, style)
{
    setSizePolicy(placePolicy());
    connect(&m_swap, &ContentSwap::changed, this, [this] {
        placePages();
        updateGeometry();
        Q_EMIT heightMoved();
    });
}

void SwitchPlace::addPage(QWidget* page)
{
    page->setParent(this);
    m_pages.append(page);
    if (!m_current) {
        m_current = page;
        page->show();
    } else {
        page->hide();
    }
    placePages();
    updateGeometry();
}

void SwitchPlace::setCurrentPage(QWidget* page)
{
    if (page == m_current || !m_pages.contains(page))
        return;
    // The height on screen now, also half-way through an earlier switch.
    m_fromHeight = height();
    // The old page must still be current and visible here, because begin renders it. begin also
    // emits `changed`, so heightMoved goes out once for the old page, and again below once the new
    // one is in place.
    m_swap.begin();
    if (m_current)
        m_current->hide();
    m_current = page;
    page->show();
    placePages();
    updateGeometry();
    Q_EMIT heightMoved();
}

int SwitchPlace::heightForWidth(int width) const
{
    const int natural = m_current ? naturalHeight(m_current, width) : 0;
    // A spring can pass 1 while still moving, so progress alone does not prove the end.
    if (m_swap.progress() >= 1 && !m_swap.isRunning())
        return natural;
    return int(std::lround(transitionHeight(m_fromHeight, natural, m_swap.progress())));
}

QSize SwitchPlace::sizeHint() const
{
    const int width = m_current ? m_current->sizeHint().width() : 0;
    // Before the first layout the width is 0, and the page's own preferred width stands in.
    return { width, heightForWidth(this->width() > 0 ? this->width() : width) };
}

QSize SwitchPlace::minimumSizeHint() const
{
    return { m_current ? m_current->minimumSizeHint().width() : 0, 0 };
}

void SwitchPlace::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePages();
}

void SwitchPlace::placePages()
{
    // The page gets its full height even while the place is shorter; the place cuts off the rest
    // instead of squeezing it.
    if (m_current)
        m_current->setGeometry(0, 0, width(), naturalHeight(m_current, width()));
}

// --- EdgeReveal ---

EdgeReveal::EdgeReveal(const Motion& motion, QWidget* parent, StyleState* style)
    : QWidget(parent)
    , m_motion(motion)
    , m_progress(0, this, style)
{
    setSizePolicy(placePolicy());
    connect(&m_progress, &MotionValue::valueChanged, this, &EdgeReveal::apply);
}

void EdgeReveal::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    // The place owns its content. Deleting it also deletes its effect, hence the reset of
    // m_effect.
    delete m_content.data();
    m_content = content;
    m_effect = nullptr;
    if (content) {
        content->setParent(this);
        m_effect = new TransitionEffect(content);
        content->setGraphicsEffect(m_effect);
        content->show();
    }
    apply();
}

void EdgeReveal::setShown(bool shown)
{
    m_shown = shown;
    // Lets `closed` be sent once more for this request; hiding a place that is already shut
    // reports it too.
    m_closedSent = false;
    m_progress.setTarget(shown ? 1 : 0, &m_motion);
    apply();
}

TransitionLook EdgeReveal::look() const
{
    return arrivingLook(QPointF(0, -contentHeight(width())), m_progress.value());
}

void EdgeReveal::seek(qreal progress)
{
    m_progress.setValue(progress);
    apply();
}

int EdgeReveal::contentHeight(int width) const
{
    return m_content ? naturalHeight(m_content, width) : 0;
}

int EdgeReveal::heightForWidth(int width) const
{
    // A closing spring can dip below 0, which must not become a negative height. Content of 80 at
    // progress 0.25 gives 20.
    return int(std::lround(std::max<qreal>(0, m_progress.value()) * contentHeight(width)));
}

QSize EdgeReveal::sizeHint() const
{
    const int width = m_content ? m_content->sizeHint().width() : 0;
    return { width, heightForWidth(this->width() > 0 ? this->width() : width) };
}

QSize EdgeReveal::minimumSizeHint() const
{
    return { m_content ? m_content->minimumSizeHint().width() : 0, 0 };
}

void EdgeReveal::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can change the content's height, and with it the distance it slides.
    apply();
}

void EdgeReveal::apply()
{
    if (m_content) {
        // The content moves as a child of the place, so the place cuts off what is still above its top edge.
        const TransitionLook now = look();
        m_content->setGeometry(0, int(std::lround(now.offset.y())), width(), contentHeight(width()));
        // The geometry already carries the offset, so the effect gets the opacity alone; otherwise
        // the content would move twice.
        m_effect->setLook({ now.opacity, QPointF() });
        m_effect->setEnabled(now.opacity < 1);
    }
    updateGeometry();
    if (!m_shown && m_progress.value() <= 0 && !m_closedSent) {
        // Set before the signal, so a slot that leads back into apply does not send it again.
        m_closedSent = true;
        Q_EMIT closed();
    }
}

} // namespace zembra
