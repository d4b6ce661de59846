#pragma once

#include <QObject>

class QWidget;

namespace zembra {

// Every dialog of the application opens in front and takes the focus: when a dialog window is shown it is
// raised and activated, and one made without a parent becomes transient for the window that was active, so the
// window manager keeps it above that window. Watches the whole application while it lives.
class DialogsInFront : public QObject {
    Q_OBJECT
public:
    explicit DialogsInFront(QObject* parent = nullptr);
    ~DialogsInFront() override;

    // What a dialog shown now is made transient for: the active window unless that is the dialog itself, else
    // the visible top-level window that is not a dialog; none when there is no such window.
    static QWidget* ownerFor(const QWidget* dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zembra
