#pragma once

#include "app/style/Components.h"
#include "setup/GeneralSettings.h"
#include "state/AppTheme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollArea>

class QVBoxLayout;

namespace zembra {

class StyleState;

// The toggle look of the settings: every check box inside a settings pane is drawn as a labelled row, its label
// at the leading edge taking the spare width and a small switch in the accent colour at the trailing edge, at
// least 22 points high. The whole row takes clicks; Space flips it when it has the focus. Text between
// backticks in a label shows as code.
class SettingsSwitchStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit SettingsSwitchStyle(StyleState* style = nullptr);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(
        ContentsType type, const QStyleOption* option, const QSize& contentsSize, const QWidget* widget) const override;

    // The rectangle of the switch within a row of this size.
    static QRect switchRect(const QRect& row);

private:
    StyleState& state() const;
    QPointer<StyleState> m_style;
};

// Draws a label with inline code (text between backticks) in the settings' look.
void paintInlineCodeText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
    const QColor& color, Appearance appearance);
// The label text without its backticks (what assistive technology reads).
QString plainLabel(const QString& text);

// A help text under a control, or a group's footer: 12 points, the secondary text colour, a little extra line
// spacing, wrapped over as many lines as it needs. Inline code shows as code, unless set as plain text.
class SettingsCaption : public QLabel {
    Q_OBJECT
public:
    explicit SettingsCaption(QWidget* parent = nullptr, StyleState* style = nullptr);
    // Text with inline code between backticks.
    void setCaption(const QString& text);
    void setPieces(const QList<CaptionPiece>& pieces);
    // Text shown exactly as given.
    void setPlainCaption(const QString& text);
    // The text as read (pieces joined, without markup).
    QString captionText() const { return m_plain; }
    // Colours the text as an error sentence.
    void setWarning(bool warning);
    // The height follows the width (heightForWidth); the minimum asks for no height of its own, so a wrapped
    // text's height at its narrowest never stretches the pane.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();
    StyleState& state() const;
    QPointer<StyleState> m_style;
    QString m_plain;
    bool m_hasCode = false;
    bool m_warning = false;
};

// A titled group on a frosted card: the header above the card, the rows inside it, and an optional footer last
// inside the card.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroup(const QString& title, QWidget* parent = nullptr, StyleState* style = nullptr);
    QLabel* header() const { return m_header; }
    FrostedCard* card() const { return m_card; }
    // Rows go here, above the footer.
    void addRow(QWidget* row);
    // A button on its own row, its drawn edge on the rows' leading edge (its focus-ring room hangs outside).
    void addButton(QWidget* button, int ringRoom);
    // The footer; empty text hides it.
    SettingsCaption* footer() const { return m_footer; }
    void setFooter(const QString& text);

private:
    void restyle();
    StyleState& state() const;
    QPointer<StyleState> m_style;
    QLabel* m_header;
    FrostedCard* m_card;
    QVBoxLayout* m_rows;
    SettingsCaption* m_footer;
};

// A labelled row: the label at the leading edge taking the spare width, the control at its natural size at the
// trailing edge, 12 points apart, at least 22 points high. The label names the control for assistive technology.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& label, QWidget* control, QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }
    QWidget* control() const { return m_control; }

private:
    QLabel* m_label;
    QWidget* m_control;
};

// The scrolling body of a settings tab on the aurora backdrop in the theme's accent: groups stacked 18 points
// apart with a 20-point margin. It gives every check box inside it the switch look and every text field and
// label the pane's colours.
class SettingsPane : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsPane(QWidget* parent = nullptr, StyleState* style = nullptr);
    void addGroup(QWidget* group);
    QVBoxLayout* contentLayout() const { return m_layout; }
    // Styles the controls added since (called on show too).
    void adoptControls();
    SettingsSwitchStyle* switchStyle() const { return m_switchStyle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restyle();
    StyleState& state() const;
    QPointer<StyleState> m_style;
    QWidget* m_content;
    QVBoxLayout* m_layout;
    SettingsSwitchStyle* m_switchStyle;
};

// One tile of the theme picker: the accent dot over the theme's name on a frosted card, ringed in its own accent
// while selected.
class ThemeSwatchTile : public QAbstractButton {
    Q_OBJECT
public:
    ThemeSwatchTile(AppTheme theme, QWidget* parent = nullptr, StyleState* style = nullptr);
    AppTheme theme() const { return m_theme; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyleState& state() const;
    QPointer<StyleState> m_style;
    AppTheme m_theme;
};

// The accent theme picker: one tile per theme sharing the row equally; clicking a tile (or Space on it) picks
// its theme, also the one already picked.
class ThemeSwatches : public QWidget {
    Q_OBJECT
public:
    explicit ThemeSwatches(QWidget* parent = nullptr, StyleState* style = nullptr);
    AppTheme selection() const { return m_selection; }
    void setSelection(AppTheme theme);
    ThemeSwatchTile* tile(AppTheme theme) const;
    // The name shown for a theme ("Blue", "Coral", "Violet").
    static QString themeName(AppTheme theme);

Q_SIGNALS:
    void picked(zembra::AppTheme theme);

private:
    AppTheme m_selection = AppTheme::Blue;
    QList<ThemeSwatchTile*> m_tiles;
};

// A text that takes clicks (the version row).
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace zembra
