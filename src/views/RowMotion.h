#pragma once

#include "app/style/Tokens.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>

namespace zembra {

// The animated parts of task rows, by task id: the hover and selection fills (quick ease), and a tick's strike
// line and check (ease-out, 0.3 s). Rows are painted, not widgets, so the painter reports each part's state as it
// draws a row (`observe`); a state that changed since the row was last drawn runs from the value shown towards
// the new one, and `changed` asks for the row again on every frame until it arrives. A row drawn for the first
// time, and every row under reduce motion, shows its state at once.
class RowMotion : public QObject {
    Q_OBJECT
public:
    enum Part { Hover, Selection, Strike, Check };
    static constexpr int kPartCount = 4;
    static constexpr int kFrameMs = 16;

    // `now` gives milliseconds on a steady clock (tests step it); none: the process's monotonic clock.
    explicit RowMotion(QObject* parent = nullptr, std::function<qint64()> now = {});

    static const Motion& motion(Part part);
    // Milliseconds on the process's monotonic clock: the frame clock of the list's animations.
    static qint64 monotonicMs();

    void setReduceMotion(bool reduce);
    // The part's state as the row is drawn now; answers the value (0 off .. 1 on) to draw.
    qreal observe(const QString& id, Part part, bool on);
    // Whether any part of any row is moving.
    bool isAnimating() const { return !m_running.isEmpty(); }
    // Forgets every row (a new list): the next drawing of each row shows its state at once.
    void reset();
    // One frame: asks again for every moving row. The frame timer calls it.
    void tick();

Q_SIGNALS:
    // The rows to draw again.
    void changed(const QSet<QString>& ids);

private:
    struct Run {
        qreal from = 0;
        qreal to = 0;
        qint64 start = 0;
        bool running = false;
    };
    struct Row {
        Run parts[kPartCount];
    };
    qreal valueOf(const Run& run, Part part, qint64 now) const;

    std::function<qint64()> m_now;
    bool m_reduceMotion = false;
    QHash<QString, Row> m_rows;
    QSet<QString> m_running;
    QTimer m_frames;
};

} // namespace zembra
