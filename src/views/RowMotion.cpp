/*
 * Turns the on and off states a painter reports into eased values. `observe` both records a state
 * and answers the value to draw. A change starts a run and the frame timer; `tick` ends the runs
 * that are due and emits `changed`, and the repaint that follows calls `observe` again for the
 * next value. m_running holds the ids with a part still moving, and the timer runs only while that
 * set has entries.
 */
#include "views/RowMotion.h"

#include <QElapsedTimer>
#include <algorithm>

namespace zembra {

RowMotion::RowMotion(QObject* parent, std::function<qint64()> now)
    : QObject(parent)
    , m_now(now ? std::move(now) : std::function<qint64()>(monotonicMs))
{
    m_frames.setInterval(kFrameMs);
    connect(&m_frames, &QTimer::timeout, this, &RowMotion::tick);
}

qint64 RowMotion::monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

const Motion& RowMotion::motion(Part part)
{
    static const Motion tick { 300, QEasingCurve(QEasingCurve::OutCubic) };
    return part == Strike || part == Check ? tick : MotionToken::quickEase();
}

void RowMotion::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    if (reduce && !m_running.isEmpty()) {
        // Everything stands at its end at once.
        const QSet<QString> moving = std::exchange(m_running, {});
        for (const QString& id : moving) {
            // valueOf answers `to` for a part that is not running, so clearing the flag is enough
            // to put it at its end.
            for (Run& run : m_rows[id].parts)
                run.running = false;
        }
        m_frames.stop();
        Q_EMIT changed(moving);
    }
}

qreal RowMotion::valueOf(const Run& run, Part part, qint64 now) const
{
    if (!run.running)
        return run.to;
    const Motion& m = motion(part);
    const qreal t = m.durationMs > 0 ? std::clamp(qreal(now - run.start) / m.durationMs, 0.0, 1.0) : 1.0;
    // A strike started at 1000 from 0 to 1 and read at 1150 has t = 0.5, which OutCubic turns into
    // 0.875.
    return run.from + (run.to - run.from) * m.easing.valueForProgress(t);
}

qreal RowMotion::observe(const QString& id, Part part, bool on)
{
    const qreal target = on ? 1.0 : 0.0;
    const qint64 now = m_now();
    auto it = m_rows.find(id);
    if (it == m_rows.end()) {
        // First drawn: as it is.
        Row row;
        for (int p = 0; p < kPartCount; ++p)
            row.parts[p].from = row.parts[p].to = p == part ? target : -1;
        m_rows.insert(id, row);
        return target;
    }
    Run& run = it->parts[part];
    // A negative end marks a part not yet reported for this row, as Check is when only Hover was
    // drawn: it takes its state without a run.
    if (run.to < 0) {
        run.from = run.to = target;
        return target;
    }
    if (run.to != target) {
        const qreal shown = valueOf(run, part, now);
        if (m_reduceMotion || motion(part).durationMs <= 0) {
            run = Run { target, target, now, false };
            return target;
        }
        // A reversal leaves from the value on screen, say from 0.875 back to 0, and takes the full
        // duration again.
        run = Run { shown, target, now, true };
        m_running.insert(id);
        if (!m_frames.isActive())
            m_frames.start();
    }
    return valueOf(run, part, now);
}

void RowMotion::tick()
{
    const qint64 now = m_now();
    QSet<QString> done;
    for (const QString& id : std::as_const(m_running)) {
        Row& row = m_rows[id];
        bool moving = false;
        for (int p = 0; p < kPartCount; ++p) {
            Run& run = row.parts[p];
            if (!run.running)
                continue;
            if (now - run.start >= motion(Part(p)).durationMs)
                run.running = false;
            else
                moving = true;
        }
        if (!moving)
            done.insert(id);
    }
    // Taken before the finished rows are subtracted, so those are drawn once more, at their end
    // value.
    const QSet<QString> redraw = m_running;
    m_running.subtract(done);
    if (m_running.isEmpty())
        m_frames.stop();
    if (!redraw.isEmpty())
        Q_EMIT changed(redraw);
}

void RowMotion::reset()
{
    m_rows.clear();
    m_running.clear();
    m_frames.stop();
}

} // namespace zembra
