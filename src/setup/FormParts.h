#pragma once

#include "app/style/Tokens.h"

#include <QBoxLayout>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace zembra {

class FrostedCard;
class StyleState;

// Small pieces the setup views lay their forms out with.
namespace form {

// How a label is coloured when the look changes (kept in the label's "textTone" property).
enum class Tone { Primary, Secondary, Attention };

// A plain-text label (user text never becomes markup) in a font and tone.
QLabel* label(const QString& text, const FontSpec& font, Tone tone = Tone::Primary, QWidget* parent = nullptr);
// The same, wrapping onto as many lines as the text needs.
QLabel* wrappedLabel(const QString& text, const FontSpec& font, Tone tone, QWidget* parent = nullptr);

// Colours the form under `root` for the look: every label by its tone, fields, buttons and lists from the
// tokens, so plain controls read well on the light and the dark backdrop.
void applyLook(QWidget* root, const StyleState& style);
// Gives every text field, spin box and combo box under `root` the settings' rounded field (a muted 1-point
// border, radius 6, the field fill, an accent border with focus); a combo box also gets a chevron at its
// trailing end, so it never reads as a text field.
void styleFields(QWidget* root, const StyleState& style);

// A row of a label taking the spare width and a control at its natural size; the control carries the label's
// text for accessibility, the label itself is hidden from it.
QWidget* labelledRow(const QString& text, QWidget* control, QWidget* parent = nullptr);

// Adds `button` to `layout` with its drawn edge, not its focus-ring room, on the column's leading edge: the room
// hangs outside the column. The widget holding the layout must have that much room there (a card's inset).
void addFlushButton(QBoxLayout* layout, QWidget* button, int ringRoom);

// A one-line text field of the forms, `width` wide, in the body font.
QLineEdit* field(const QString& objectName, int width, const QString& placeholder = QString());

// A titled group: the header above a frosted card holding the rows, and an optional footer inside the card.
struct Group {
    QWidget* widget = nullptr;
    QLabel* header = nullptr;
    FrostedCard* card = nullptr;
    QVBoxLayout* rows = nullptr;
    QLabel* footer = nullptr; // null without a footer
};
Group group(const QString& header, const QString& footer, StyleState* style, QWidget* parent = nullptr);

// A plain text shortened in the middle so that it fits in at most `maxLines` lines of the width it gets
// (broken anywhere, as paths have no spaces to break at).
class MiddleElidedLabel : public QWidget {
    Q_OBJECT
public:
    MiddleElidedLabel(const QString& text, const FontSpec& font, int maxLines, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    // What shows at the current width.
    QString shownText() const;
    void setColor(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int lineCount(const QString& text, int width) const;
    QString fitted(int width) const;

    QString m_text;
    int m_maxLines;
    QColor m_color;
    qreal m_lineSpacing = 2;
};

} // namespace form
} // namespace zembra
