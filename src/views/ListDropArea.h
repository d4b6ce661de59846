#pragma once

#include "state/TaskMailDrop.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace zembra {

class StyleState;

// The accent border drawn over a whole list while mail hovers it: a rounded rectangle (radius 10) stroked 2
// points wide inside its bounds, inset 4 points, that takes no pointer events.
class ListDropBorder : public QWidget {
    Q_OBJECT
public:
    explicit ListDropBorder(QWidget* parent, StyleState* style = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<StyleState> m_style;
};

// Makes a list's whole area a target for mail: parts of the list that take no drops of their own (its header, the
// empty state, the space around the rows) hand mail to one handler, and the border shows while mail hovers the
// list, also where the rows report it (`setTargeted`). Tasks are never taken here: a task goes to a row.
class ListDropArea : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // Whether the shown list takes mail now.
        std::function<bool()> acceptsMail;
        // Takes the drop at once or refuses it.
        std::function<bool(const DropContents&)> drop;
    };
    ListDropArea(QWidget& area, Handlers handlers, StyleState* style = nullptr);

    // Whether a drag carrying these types is mail the list may take: a mail type, and no task.
    bool offersMail(const QMimeData& mime) const;
    bool isTargeted() const { return m_targeted; }
    void setTargeted(bool targeted);
    ListDropBorder* border() const { return m_border; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_area;
    Handlers m_handlers;
    ListDropBorder* m_border;
    bool m_targeted = false;
};

} // namespace zembra
