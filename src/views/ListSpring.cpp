/*
 * Runs the motion of a list whose task count has changed. An update compares the row positions
 * before and after, records how far each remaining row has to travel and which rows are new, and
 * starts the clock and the frame timer. From then on nothing is stored per frame: offset and
 * opacity are computed from the elapsed time whenever they are asked for. Each tick asks for a
 * repaint, and the one that finds the spring settled clears the state first.
 */
#include "views/ListSpring.h"

#include "app/style/Tokens.h"
#include "views/RowMotion.h"

#include <algorithm>

namespace zembra {

ListSpring::ListSpring(QObject* parent, std::function<qint64()> now)
    : QObject(parent)
    , m_now(now ? std::move(now) : std::function<qint64()>(&RowMotion::monotonicMs))
{
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, &ListSpring::tick);
}

qreal ListSpring::position(qreal seconds)
{
    if (seconds <= 0)
        return 0;
    if (seconds >= settlingSeconds())
        return 1;
    return springPosition(kResponse, kDamping, seconds);
}

qreal ListSpring::settlingSeconds()
{
    return springSettlingTime(kResponse, kDamping);
}

void ListSpring::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    if (reduce && m_running) {
        stop();
        Q_EMIT changed();
    }
}

// Compares with the list and count of the last update, so it must be asked before that update is
// made; afterwards the counts are equal and the answer is false.
bool ListSpring::animates(const QString& listId, qsizetype count) const
{
    return !m_reduceMotion && !listId.isEmpty() && listId == m_listId && count != m_count;
}

void ListSpring::update(const QString& listId, qsizetype count, const Tops& before, const Tops& after)
{
    const bool sameList = listId == m_listId;
    const bool countChanged = count != m_count;
    m_listId = listId;
    m_count = count;
    if (!sameList || !countChanged || m_reduceMotion || listId.isEmpty()) {
        // Another list is rebuilt without animation; a change that keeps the count lets a running spring go on.
        if (!sameList || m_reduceMotion) {
            const bool wasRunning = m_running;
            stop();
            if (wasRunning)
                Q_EMIT changed();
        }
        return;
    }
    // Rows still moving start from where they are drawn now.
    QHash<QString, int> moves;
    QSet<QString> arrivals;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend()) {
            arrivals.insert(it.key());
            continue;
        }
        // A row going from top 100 to 140 gets -40: it is drawn 40 above its new place and the
        // distance shrinks to 0. If it was still 10 below its old place, the delta is -30 instead.
        const int delta = int(*old + offset(it.key())) - it.value();
        if (delta != 0)
            moves.insert(it.key(), delta);
    }
    // The old moves and start time are replaced only now, because the offsets read in the loop
    // depend on both.
    m_moves = std::move(moves);
    m_arrivals = std::move(arrivals);
    if (m_moves.isEmpty() && m_arrivals.isEmpty()) {
        stop();
        return;
    }
    m_start = m_now();
    m_running = true;
    m_frames.start();
    Q_EMIT changed();
}

qreal ListSpring::elapsedSeconds() const
{
    return qreal(m_now() - m_start) / 1000.0;
}

qreal ListSpring::offset(const QString& id) const
{
    if (!m_running)
        return 0;
    const auto it = m_moves.constFind(id);
    return it == m_moves.cend() ? 0 : *it * (1 - position(elapsedSeconds()));
}

qreal ListSpring::opacity(const QString& id) const
{
    if (!m_running || !m_arrivals.contains(id))
        return 1;
    // With damping below 1 the spring can pass its target for a moment, which is fine for a
    // position but not for an opacity.
    return std::clamp(position(elapsedSeconds()), 0.0, 1.0);
}

void ListSpring::tick()
{
    if (!m_running)
        return;
    if (elapsedSeconds() >= settlingSeconds())
        stop();
    // Sent after the stop as well, so the last repaint draws the rows exactly at rest.
    Q_EMIT changed();
}

void ListSpring::stop()
{
    m_running = false;
    m_moves.clear();
    m_arrivals.clear();
    m_frames.stop();
}

} // namespace zembra
