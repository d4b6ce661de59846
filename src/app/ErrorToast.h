#pragma once

#include "app/style/Components.h"
#include "app/style/Motion.h"

#include <optional>

class QLabel;
class QToolButton;
class QGraphicsOpacityEffect;

namespace zembra {

// The error toast at the bottom of the main window: a warning sign, the sentence (plain text) and a close
// button. It slides up from the bottom edge and fades in over 0.2 s (at once under reduce motion), and leaves
// the same way; a newer sentence replaces the shown one in place. The host places it (`restingGeometry`) and
// moves it by `offset()`.
class ErrorToast : public StyledWidget {
    Q_OBJECT
public:
    explicit ErrorToast(QWidget* parent = nullptr, StyleState* style = nullptr);

    // A sentence shows the toast (or replaces its sentence); none hides it.
    void setMessage(const std::optional<QString>& message);
    QString message() const;
    QLabel* messageLabel() const { return m_label; }
    QToolButton* closeButton() const { return m_close; }
    // 0 hidden .. 1 in place.
    qreal progress() const { return m_progress.value(); }
    bool isAnimating() const { return m_progress.isAnimating(); }
    // Hides at once (the close button does this before asking to dismiss).
    void hideNow();

    // Space around the card for its shadow.
    static constexpr int kShadowMargin = 18;
    // The height of the card and its shadow margins for a width.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // How far below its resting place the toast is drawn now.
    int offset() const;

Q_SIGNALS:
    // The close button was pressed.
    void dismissRequested();
    // The toast moved or faded: the host places it again.
    void motionChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void styleChanged() override;

private:
    void applyProgress();

    QLabel* m_label;
    QToolButton* m_close;
    QGraphicsOpacityEffect* m_opacity;
    MotionValue m_progress;
    bool m_shown = false;
};

} // namespace zembra
