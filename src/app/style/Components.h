#pragma once

#include "app/style/Motion.h"
#include "app/style/Painters.h"
#include "app/style/StyleState.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace zembra {

// Gives a label, button or field's text one colour, whatever role its style reads.
void setTextColor(QWidget* widget, const QColor& color);
// A thin vertical scroll bar in the look's colours: a rounded handle on a clear track, no arrows, whatever the
// desktop's style draws by default.
void styleThinScrollBar(QScrollBar* bar, const StyleState& style);

// One line of plain text cut with "…" (at its end, or in its middle) where it does not fit; text() keeps the
// whole line. It may shrink to a few characters, so a layout never widens for it.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {}, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Qt::TextElideMode m_mode;
};

// A widget that draws with the style: it resolves tokens against a StyleState (the shared one unless given)
// and repaints whenever the state changes.
class StyledWidget : public QWidget {
    Q_OBJECT
public:
    explicit StyledWidget(QWidget* parent = nullptr, StyleState* style = nullptr);
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    Appearance appearance() const { return style().appearance(); }
    QColor color(const DynamicColor& token) const { return token.resolve(appearance()); }

protected:
    // Called after the state changed, before the repaint.
    virtual void styleChanged() { }

private:
    QPointer<StyleState> m_style;
};

// The canvas or sidebar colour behind a view.
class ThemedBackground : public StyledWidget {
    Q_OBJECT
public:
    explicit ThemedBackground(ThemedBackgroundKind kind, QWidget* parent = nullptr, StyleState* style = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ThemedBackgroundKind m_kind;
};

// The aurora backdrop in the theme's accent.
class AuroraBackground : public StyledWidget {
    Q_OBJECT
public:
    explicit AuroraBackground(QWidget* parent = nullptr, StyleState* style = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A frosted card holding child widgets (lay them out in `contentLayout()`).
class FrostedCard : public StyledWidget {
    Q_OBJECT
public:
    explicit FrostedCard(
        std::optional<QColor> ring = std::nullopt, QWidget* parent = nullptr, StyleState* style = nullptr);
    QVBoxLayout* contentLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QColor> m_ring;
    QVBoxLayout* m_layout;
};

// A line edit on the accent field backdrop, ringed in the theme's accent.
class AccentField : public StyledWidget {
    Q_OBJECT
public:
    explicit AccentField(QWidget* parent = nullptr, StyleState* style = nullptr);
    QLineEdit* lineEdit() const { return m_edit; }
    // Text cut off at the trailing end is faded out there.
    bool showsFade() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void styleChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeFade();

    QLineEdit* m_edit;
    QWidget* m_fade = nullptr;
};

// A capsule label; the text is drawn as plain text.
class Pill : public StyledWidget {
    Q_OBJECT
public:
    Pill(QString text, QColor color, std::optional<QColor> wash = std::nullopt, QWidget* parent = nullptr,
        StyleState* style = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QColor m_color;
    std::optional<QColor> m_wash;
};

// A statistic: a number (or a spinner while none) over a caption.
class Stat : public StyledWidget {
    Q_OBJECT
public:
    explicit Stat(std::optional<int> value, QString label, QWidget* parent = nullptr, StyleState* style = nullptr);
    void setValue(std::optional<int> value);
    // Freezes the spinner at a phase (render tool, tests).
    void setSpinnerPhase(qreal phase);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    std::optional<int> m_value;
    QString m_label;
    QVariantAnimation m_spin;
    qreal m_phase = 0;
    bool m_frozen = false;
};

// The aurora button (prominent or quiet, large or regular) with press give.
class AuroraButton : public QAbstractButton {
    Q_OBJECT
public:
    AuroraButton(
        const QString& title, bool prominent, bool large, QWidget* parent = nullptr, StyleState* style = nullptr);
    // The room left at each side of the drawn button for its focus ring.
    static constexpr int kRingRoom = 4;
    QSize sizeHint() const override;
    // The accent of the prominent fill; the theme's accent unless set.
    void setAccent(std::optional<QColor> accent);
    AuroraButtonLook look() const;
    qreal pressScale() const { return m_give.scale(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QPointer<StyleState> m_style;
    bool m_prominent;
    bool m_large;
    std::optional<QColor> m_accent;
    GivePress m_give;
};

// An icon and a title, 4 points apart.
class ChipLabel : public StyledWidget {
    Q_OBJECT
public:
    ChipLabel(QString symbol, QString title, QWidget* parent = nullptr, StyleState* style = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    QString m_title;
};

// A named illustration at a fixed height, scaled to fit.
class ArtView : public StyledWidget {
    Q_OBJECT
public:
    ArtView(QString imageName, int height, QWidget* parent = nullptr, StyleState* style = nullptr);
    void setImageName(const QString& name);
    QString imageName() const { return m_name; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    int m_height;
};

// Hero header: art 160 points high, a big title, then content.
class AuroraHero : public StyledWidget {
    Q_OBJECT
public:
    AuroraHero(const QString& art, const QString& title, QWidget* content, QWidget* parent = nullptr,
        StyleState* style = nullptr);

protected:
    void styleChanged() override;

private:
    QLabel* m_title;
};

// What stands in for missing content: art, title, message and one action.
enum class EmptyArt { Inbox, Upcoming, Notes, Folder, CaughtUp };
QString emptyArtBaseName(EmptyArt art);
bool emptyArtIsThemed(EmptyArt art);
QString emptyArtImageName(EmptyArt art, AppTheme theme);

// Plain text with Markdown `code` spans as rich text: each span without its backticks, in the fixed-pitch face on
// a rounded-off `fill`; all else escaped. A backtick without a partner stays as typed. Empty when the text has no
// code span, so callers keep plain text.
QString codeSpansAsRichText(const QString& text, const QColor& fill);

struct EmptyStateAction {
    QString title;
    bool prominent = false;
    std::function<void()> perform;
};

class EmptyStateView : public StyledWidget {
    Q_OBJECT
public:
    EmptyStateView(QString title, QString message, std::optional<EmptyArt> art = std::nullopt,
        std::optional<EmptyStateAction> action = std::nullopt, QWidget* parent = nullptr, StyleState* style = nullptr);

    ArtView* artView() const { return m_art; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }
    // The message as given, before its code spans are drawn.
    const QString& message() const { return m_messageText; }
    AuroraButton* actionButton() const { return m_button; }

protected:
    void styleChanged() override;

private:
    std::optional<EmptyArt> m_artKind;
    ArtView* m_art = nullptr;
    QLabel* m_title;
    QLabel* m_message;
    QString m_messageText;
    AuroraButton* m_button = nullptr;
};

// The shimmering placeholders shown while a first scan runs. The shimmer runs while the view is visible,
// whatever the reduce-motion setting.
class SkeletonView : public StyledWidget {
    Q_OBJECT
public:
    enum Kind { List, Sidebar };
    explicit SkeletonView(Kind kind, QWidget* parent = nullptr, StyleState* style = nullptr);
    qreal phase() const { return m_phase; }
    bool isShimmering() const { return m_shimmer.state() == QAbstractAnimation::Running; }
    // Stops the shimmer at a phase (render tool).
    void freeze(qreal phase);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    Kind m_kind;
    qreal m_phase = 0;
    bool m_frozen = false;
    QVariantAnimation m_shimmer;
};

// A fraction as a ring and a wedge.
class ProgressPie : public StyledWidget {
    Q_OBJECT
public:
    ProgressPie(double fraction, QColor color, QWidget* parent = nullptr, StyleState* style = nullptr);
    QSize sizeHint() const override { return { 20, 20 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_fraction;
    QColor m_color;
};

} // namespace zembra
