/*
 * Watches a list's area through an event filter and shows an accent border while mail it can take
 * is dragged over it. Drag events are judged by offersMail(), which drives both the border and the
 * answer to the drag source; a drop is judged again before the handler sees its contents. The area
 * is the parent of both the filter object and the border.
 */
#include "views/ListDropArea.h"

#include "app/style/StyleState.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>

namespace zembra {

ListDropBorder::ListDropBorder(QWidget* parent, StyleState* style)
    : QWidget(parent)
    , m_style(style)
{
    setObjectName(QStringLiteral("listDropBorder"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ListDropBorder::paintEvent(QPaintEvent*)
{
    constexpr qreal kInset = 4;
    constexpr qreal kLine = 2;
    constexpr qreal kRadius = 10;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StyleState& style = m_style ? *m_style : StyleState::shared();
    // Stroked inside the inset rectangle: the pen runs half its width further in.
    const qreal in = kInset + kLine / 2;
    const QRectF shape = QRectF(rect()).adjusted(in, in, -in, -in);
    p.setPen(QPen(style.accent(), kLine));
    p.setBrush(Qt::NoBrush);
    // The path runs along the middle of the pen, so its radius is 10 - 1 = 9 and the outer edge of
    // the line gets the full 10.
    p.drawRoundedRect(shape, kRadius - kLine / 2, kRadius - kLine / 2);
}

ListDropArea::ListDropArea(QWidget& area, Handlers handlers, StyleState* style)
    : QObject(&area)
    , m_area(area)
    , m_handlers(std::move(handlers))
    , m_border(new ListDropBorder(&area, style))
{
    m_border->hide();
    m_area.setAcceptDrops(true);
    m_area.installEventFilter(this);
}

bool ListDropArea::offersMail(const QMimeData& mime) const
{
    // An unset handler counts as a refusal. It is asked on each call, so the answer can change
    // during a drag.
    if (!m_handlers.acceptsMail || !m_handlers.acceptsMail())
        return false;
    const QStringList taskTypes = acceptedDropTypes(true, false);
    const QStringList all = acceptedDropTypes(false, true);
    const auto has = [&mime](const QStringList& types) {
        return std::any_of(types.cbegin(), types.cend(), [&mime](const QString& type) { return mime.hasFormat(type); });
    };
    // One matching format is enough on either side, and a task format wins: a drag that carries
    // both kinds is not mail here.
    return has(all) && !has(taskTypes);
}

void ListDropArea::setTargeted(bool targeted)
{
    // Drag moves arrive in quick succession; an unchanged state does no work.
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    if (targeted) {
        m_border->setGeometry(m_area.rect());
        // Children added to the area after the border would otherwise be stacked above it.
        m_border->raise();
    }
    m_border->setVisible(targeted);
}

bool ListDropArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_area)
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        m_border->setGeometry(m_area.rect());
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const bool mail = offersMail(*drag->mimeData());
        setTargeted(mail);
        if (mail)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::DragLeave:
        setTargeted(false);
        event->accept();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // The border goes away before the handler runs, whatever its answer.
        setTargeted(false);
        // The drag's data lives only during this event: copied out, then answered at once.
        const DropContents contents = DropContents::fromMimeData(*drop->mimeData());
        if (offersMail(*drop->mimeData()) && m_handlers.drop && m_handlers.drop(contents)) {
            // Reported as a copy, so that the source does not take the drop for a move and remove
            // its original.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace zembra
