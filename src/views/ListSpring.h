#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>

namespace zembra {

// The list's spring when the number of its tasks changes (response 0.26 s, damping fraction 0.86): every row that
// stays springs from where it was drawn to its new place, and every new row fades in with the same spring. A
// change of list, a change that keeps the count, and reduce motion show the new layout at once. Rows are painted,
// so the painter asks for each row's offset and opacity as it draws it, and `changed` asks for the rows again on
// every frame until the spring has settled.
class ListSpring : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kResponse = 0.26;
    static constexpr qreal kDamping = 0.86;
    static constexpr int kFrameMs = 16;

    // Where each task's row starts, by task id, in the view's coordinates.
    using Tops = QHash<QString, int>;

    // `now` gives milliseconds on a steady clock (tests step it); none: the process's monotonic clock.
    explicit ListSpring(QObject* parent = nullptr, std::function<qint64()> now = {});

    void setReduceMotion(bool reduce);
    // Whether showing `count` tasks of `listId` now would move the rows (the caller then reads where they were).
    bool animates(const QString& listId, qsizetype count) const;
    // The list `listId` now shows `count` tasks, its rows laid out from `before` to `after`.
    void update(const QString& listId, qsizetype count, const Tops& before, const Tops& after);

    // How far below its place (negative: above) the row is drawn now, and how opaque.
    qreal offset(const QString& id) const;
    qreal opacity(const QString& id) const;
    bool isAnimating() const { return m_running; }
    // One frame: asks for the rows again, or ends the spring once it has settled. The frame timer calls it.
    void tick();

    // Where the spring stands (0 at the change, 1 at rest) `seconds` after the change.
    static qreal position(qreal seconds);
    // How long it moves before it stays within 0.2 % of rest.
    static qreal settlingSeconds();

Q_SIGNALS:
    void changed();

private:
    qreal elapsedSeconds() const;
    void stop();

    std::function<qint64()> m_now;
    bool m_reduceMotion = false;
    QString m_listId;
    qsizetype m_count = -1;
    QHash<QString, int> m_moves; // task id -> old top minus new top
    QSet<QString> m_arrivals; // task ids of rows new to the list
    qint64 m_start = 0;
    bool m_running = false;
    QTimer m_frames;
};

} // namespace zembra
