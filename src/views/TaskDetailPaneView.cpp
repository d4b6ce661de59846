/*
 * Builds, fills and paints the pane that shows and edits one task. setTask() hands the task to
 * m_logic, which decides what becomes of the drafts, and refresh() then copies m_logic's state
 * into the widgets. The star, status and priority buttons read task() while painting, so a repaint
 * is enough for them. Input runs the other way: widget signals call m_logic, except for the
 * subtask checkboxes, which go straight to m_state's editor. m_syncing marks text that code puts
 * into an editor, so that it is not taken for typing. The build functions must run before
 * styleChanged() and refresh(), which use the widgets they create.
 */
#include "views/TaskDetailPaneView.h"

#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "platform/Clock.h"
#include "platform/UrlOpener.h"
#include "state/AppState.h"
#include "vaults/EditorLinks.h"
#include "vaults/LinkOpening.h"
#include "views/FlowLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QCalendarWidget>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zembra {

namespace {

// Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.5 with
// opacity 0.3 ends at 0.15, so an already translucent theme colour stays proportionally fainter.
QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QFont paneFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    return makeFont(FontSpec { size, weight });
}

// The format is forced to plain text because QLabel otherwise detects rich text by itself, and a
// task text such as "<b>x</b>" would lose its tags. The label has no parent yet; the layout it is
// added to gives it one.
QLabel* plainLabel(const QString& text, const QFont& font)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// An editor's text colour: a style sheet wins over the palette, so both carry it.
void styleEditor(QPlainTextEdit* edit, const QColor& ink, const QColor& placeholder)
{
    // HexArgb keeps the ink's alpha in the style sheet, where the plain name() would drop it. The
    // placeholder colour travels by the palette alone, set below.
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: %1; }")
                            .arg(ink.name(QColor::HexArgb)));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(palette);
}

// The editor's text without the editor's conversions: paragraph and line separators become "\n"; no-break
// spaces stay.
QString rawEditorText(const QPlainTextEdit* edit)
{
    // Separators are replaced one for one, so the length is unchanged and a cursor position in the
    // document is also a valid offset into the returned string. The title's cursor handling in
    // buildHeader() relies on this.
    QString text = edit->document()->toRawText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    }
    return text;
}

// The heights of the first `limit` visual lines of the document and how many lines it has in all.
std::pair<qreal, int> documentLines(const QPlainTextEdit* edit, int limit)
{
    QTextDocument* document = edit->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    qreal height = 0;
    int lines = 0;
    // Counts lines as they wrap, not paragraphs: one paragraph wrapped over three lines counts as
    // three. The height stops growing at `limit` but the count goes on, so with a limit of 4 and 6
    // lines the result is the height of 4 lines and the number 6, which tells the caller that text
    // is cut off.
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block); // lays the block out at the current width
        const QTextLayout* text = block.layout();
        const int count = text ? text->lineCount() : 0;
        // A block that has no laid out lines still takes one line of the font's height, so the
        // editor does not shrink below what it will show.
        if (count == 0) {
            if (lines < limit)
                height += QFontMetricsF(edit->font()).lineSpacing();
            ++lines;
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if (lines < limit)
                height += text->lineAt(i).height();
            ++lines;
        }
    }
    return { height, lines };
}

// A radius of half the height makes the ends half circles: a rectangle 22 high gets radius 11.
void paintCapsule(QPainter& p, const QRectF& rect, const QColor& fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
}

// A capsule chip of text: padding (10, 4) at 12 points, medium weight.
QSize textChipSize(const QString& text)
{
    // Must be the font paintTextChip() draws with, or the text no longer fits the measured size.
    // The 20 and 8 are both sides of the padding (2 × 10 and 2 × 4); text 30.2 wide gives a chip
    // 31 + 20 = 51 wide.
    const QFontMetricsF metrics(paneFont(12, QFont::Medium));
    return QSizeF(std::ceil(metrics.horizontalAdvance(text)) + 20, std::ceil(metrics.height()) + 8).toSize();
}

void paintTextChip(QPainter& p, const QRectF& rect, const QString& text, const QColor& fill, const QColor& ink)
{
    paintCapsule(p, rect, fill);
    p.setFont(paneFont(12, QFont::Medium));
    p.setPen(ink);
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// A thin line across the box.
class Divider : public StyledWidget {
public:
    explicit Divider(QWidget* parent = nullptr, StyleState* style = nullptr)
        : StyledWidget(parent, style)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), color(ColorToken::hairline()));
    }
};

// A box with a rounded fill behind its children (the date rows, the notes editor), and a ring while `ring` says.
class RoundedBox : public StyledWidget {
public:
    // `ring` is asked anew at each paint, so whoever changes its answer must also call update() on
    // the box. An empty function is allowed and means there is no ring.
    RoundedBox(std::function<std::optional<QColor>()> ring, QWidget* parent = nullptr, StyleState* style = nullptr)
        : StyledWidget(parent, style)
        , m_ring(std::move(ring))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-point inset puts the middle of a 1-point pen on the middle of the outermost
        // pixels: in a box 100 wide the ring runs from 0.5 to 99.5 and is neither clipped nor
        // blurred on its straight sides.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(color(ColorToken::ink()), 0.04));
        p.drawRoundedRect(box, 10, 10);
        if (const std::optional<QColor> ring = m_ring ? m_ring() : std::nullopt) {
            p.setPen(QPen(*ring, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 10, 10);
        }
    }

private:
    std::function<std::optional<QColor>()> m_ring;
};

// A painted, fixed-size piece that is not a control (a tag chip).
class PaintedBox : public QWidget {
public:
    // The paint function is called unchecked at every paint, so it must not be empty, and it
    // outlives the code that built it, so it has to capture its text and font by value.
    PaintedBox(std::function<void(QPainter&, const QRectF&)> paint, QSize size, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_paint(std::move(paint))
        , m_size(size)
    {
        setFixedSize(size);
    }
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_paint(p, QRectF(rect()));
    }

private:
    std::function<void(QPainter&, const QRectF&)> m_paint;
    QSize m_size;
};

} // namespace

// ---- PaneButton

PaneButton::PaneButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // Focus comes by Tab and not by click. Clicking a button therefore leaves the focus in the
    // title or the notes, and that field is not committed just because a button was pressed.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

// May be called again to change both look and size, as the date chip and the footer button do when
// their text changes. The function is kept and run at later paints, so locals it needs must be
// captured by value.
void PaneButton::setPainter(std::function<void(QPainter&, const QRectF&, bool)> paint, QSize size)
{
    m_paint = std::move(paint);
    m_size = size;
    setFixedSize(size);
    updateGeometry();
    update();
}

void PaneButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The dimming covers everything the paint function draws; the focus ring below sets the
    // opacity back to 1 so that it stays clear while the button is pressed.
    if (isDown())
        p.setOpacity(0.7);
    if (m_paint)
        m_paint(p, QRectF(rect()), m_hovered);
    if (hasFocus()) {
        p.setOpacity(1);
        p.setPen(QPen(withOpacity(palette().color(QPalette::Highlight), 0.7), 1.5));
        // The paint function may have left a brush set, and without this the ring would be filled
        // and cover the button.
        p.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        // The radius is 7, or half the ring's height when that is less: a button 28 high has a
        // ring 26 high with radius 7, while one 14 high has a ring 12 high with radius 6 and so
        // round ends.
        p.drawRoundedRect(ring, std::min(7.0, ring.height() / 2), std::min(7.0, ring.height() / 2));
    }
}

void PaneButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PaneButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- TitleEdit

TitleEdit::TitleEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("detailTitle"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bars are shown because fitHeight() makes the box follow the text up to its line limit;
    // past that the view moves with the cursor.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab goes on to the next control, so the keyboard can leave the field and no tab character is
    // typed into the title.
    setTabChangesFocus(true);
    setPlaceholderText(QStringLiteral("Task"));
    setFont(paneFont(18, QFont::DemiBold));
    document()->setDocumentMargin(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each change of the text can add or remove a wrapped line, so the height is worked out again.
    // The direct call below covers the empty text, for which no signal has come yet.
    connect(document(), &QTextDocument::contentsChanged, this, &TitleEdit::fitHeight);
    fitHeight();
}

QString TitleEdit::text() const
{
    return rawEditorText(this);
}

void TitleEdit::keyPressEvent(QKeyEvent* event)
{
    // Both the main and the keypad key submit, whatever modifiers are held. The event ends here,
    // since passing it to the base class would insert a paragraph into a title that is written as
    // one line.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        Q_EMIT submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TitleEdit::resizeEvent(QResizeEvent* event)
{
    // The base class goes first so that the viewport has its new width; the text wraps at that
    // width, and only then does counting its lines give the right height.
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void TitleEdit::fitHeight()
{
    constexpr int kMaxLines = 4;
    const auto [height, lines] = documentLines(this, kMaxLines);
    // The shown line count stays within 1 to 4: an empty title counts as 1 and six wrapped lines
    // as 4.
    m_lines = std::clamp(lines, 1, kMaxLines);
    const qreal one = QFontMetricsF(font()).lineSpacing();
    // Text height plus the document margin above and below, plus the frame. Two lines of 22 with a
    // margin of 2 and no frame give 44 + 4 = 48. Using at least `one` keeps an empty title one
    // line high.
    const int wanted = int(std::ceil(std::max(height, one) + 2 * document()->documentMargin())) + 2 * frameWidth();
    // Setting the height causes a resize, which calls this method again. Doing it only when the
    // value differs ends that loop after one more round.
    if (wanted != this->height() || minimumHeight() != wanted)
        setFixedHeight(wanted);
}

// ---- NotesEdit

NotesEdit::NotesEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("detailNotes"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setFont(paneFont(13));
    document()->setDocumentMargin(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // As in the title, the height follows the text; the limits differ and are in fitHeight().
    connect(document(), &QTextDocument::contentsChanged, this, &NotesEdit::fitHeight);
    fitHeight();
}

QString NotesEdit::text() const
{
    return rawEditorText(this);
}

void NotesEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void NotesEdit::fitHeight()
{
    // At least 64 points with the box's padding; long notes scroll inside 320.
    constexpr int kMaxLines = 16;
    const auto [height, lines] = documentLines(this, kMaxLines);
    setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The 48 becomes the 64 named above through the notes box's padding of 8 at the top and 8 at
    // the bottom. An empty note is raised to that minimum, and tall lines are held at 320.
    const int wanted
        = std::clamp(int(std::ceil(height + 2 * document()->documentMargin())) + 2 * frameWidth(), 48, 320);
    if (wanted != this->height() || minimumHeight() != wanted)
        setFixedHeight(wanted);
}

// ---- DatePickerPopup

DatePickerPopup::DatePickerPopup(QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_calendar(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("datePicker"));
    // Closing only hides the popup. DateRow keeps its pointer and opens the same popup again, so
    // it must survive being closed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    layout->addWidget(m_calendar);
    // A mouse click emits clicked, while Return and a double click emit activated; both count as a
    // choice, so the keyboard works too. The same day can be reported twice, and the popup does
    // not close itself after a choice.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DatePickerPopup::picked);
    connect(m_calendar, &QCalendarWidget::activated, this, &DatePickerPopup::picked);
}

void DatePickerPopup::open(const QDate& day, QWidget* anchor)
{
    m_calendar->setSelectedDate(day);
    m_calendar->setCurrentPage(day.year(), day.month());
    // Must come before the position is worked out, because width() and height() below are those of
    // the popup at its final size.
    adjustSize();
    // Centred under the anchor with a gap of 4. For an anchor 80 wide and a popup 260 wide, x is
    // 40 - 130 = -90, so the popup starts 90 points left of the anchor's edge.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 4));
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // Keeps the popup inside the screen sideways. The inner max keeps the upper bound from
        // falling below the lower one when the popup is wider than the screen, which std::clamp
        // does not allow; the left edge wins then.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        // When the popup would run past the bottom it goes above the anchor, with the same gap of
        // 4. If there is too little room there as well, the line below holds it at the top of the
        // screen.
        if (at.y() + height() > room.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - height() - 4);
        at.setY(std::max(at.y(), room.top()));
    }
    move(at);
    show();
    // The focus lets the arrow keys move through the days. The reason is one that
    // TaskDetailPaneView::eventFilter() does not count as leaving the title or the notes.
    m_calendar->setFocus(Qt::PopupFocusReason);
}

// ---- DateRow

DateRow::DateRow(QString label, QString emoji, std::function<void(std::optional<QDate>)> onChange, const Clock& clock,
    QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_label(std::move(label))
    , m_emoji(std::move(emoji))
    , m_onChange(std::move(onChange))
    , m_clock(clock)
    , m_emojiLabel(plainLabel(m_emoji, paneFont(14)))
    , m_nameLabel(plainLabel(m_label, paneFont(13)))
    , m_set(new PaneButton)
    , m_chip(new PaneButton)
    , m_clear(new PaneButton)
{
    // The constructor's argument has been moved into the member, so the label must be read from
    // m_label from here on.
    setObjectName(QStringLiteral("dateRow") + m_label);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(m_emojiLabel);
    row->addWidget(m_nameLabel);
    row->addStretch(1);
    // The three buttons share the right end of the row, and setDate() decides which show: "Set"
    // alone without a date, the chip and the clear button with one.
    row->addWidget(m_set);
    row->addWidget(m_chip);
    row->addWidget(m_clear);

    m_set->setObjectName(QStringLiteral("dateSet"));
    m_set->setAccessibleName(QStringLiteral("Set ") + m_label);
    m_set->setPainter(
        [this](QPainter& p, const QRectF& r, bool) {
            paintTextChip(p, r, QStringLiteral("Set"), withOpacity(color(ColorToken::ink()), 0.06),
                color(ColorToken::inkSecondary()));
        },
        textChipSize(QStringLiteral("Set")));
    // The day is asked for at the click, not when the row is built, so a pane left open past
    // midnight sets the new day. The row does not change its own date: it reports the wish and
    // shows the result once setDate() is called.
    connect(m_set, &QAbstractButton::clicked, this, [this] { m_onChange(m_clock.today()); });

    m_chip->setObjectName(QStringLiteral("dateChip"));
    m_chip->setAccessibleName(m_label); // with the date once one is set
    connect(m_chip, &QAbstractButton::clicked, this, &DateRow::togglePicker);

    m_clear->setObjectName(QStringLiteral("dateClear"));
    m_clear->setAccessibleName(QStringLiteral("Clear ") + m_label);
    m_clear->setToolTip(QStringLiteral("Clear"));
    m_clear->setPainter(
        [this](QPainter& p, const QRectF& r, bool) {
            Icons::paint(
                p, r.center(), 14, QStringLiteral("xmark.circle.fill"), withOpacity(color(ColorToken::ink()), 0.3));
        },
        QSize(18, 18));
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_onChange(std::nullopt); });
    setDate(std::nullopt);
    styleChanged();
}

// Shows a date without reporting it: m_onChange is not called here, so filling the row from the
// task cannot start a write.
void DateRow::setDate(std::optional<QDate> date)
{
    m_date = date;
    m_set->setVisible(!date);
    m_chip->setVisible(date.has_value());
    m_clear->setVisible(date.has_value());
    if (!date) {
        // The calendar belongs to the chip, which has just been hidden, so it must not stay open
        // without it.
        if (m_picker)
            m_picker->hide();
        return;
    }
    const QString text = TaskDetailLogic::dateChipText(*date);
    m_chip->setAccessibleName(m_label + QStringLiteral(": ") + text);
    // The text is captured by value and the size measured for it, so a new date needs a new
    // painter. The colours are read at paint time and need no such renewal.
    m_chip->setPainter(
        [this, text](QPainter& p, const QRectF& r, bool) {
            paintTextChip(p, r, text, withOpacity(style().accent(), 0.16), style().ink(Ink::Accent));
        },
        textChipSize(text));
    // Keeps an open calendar in step with a date changed elsewhere. Selecting by code emits
    // neither clicked nor activated, so no write follows, and the comparison leaves the calendar
    // alone when the date came from it.
    if (m_picker && m_picker->isVisible() && m_picker->calendar()->selectedDate() != *date)
        m_picker->calendar()->setSelectedDate(*date);
}

void DateRow::togglePicker()
{
    if (!m_date)
        return;
    if (m_picker && m_picker->isVisible()) {
        m_picker->hide();
        return;
    }
    // Built at the first opening and then reused, so the signal is connected once; connecting at
    // each opening would report a choice several times. The row is the popup's parent and owns it.
    if (!m_picker) {
        m_picker = new DatePickerPopup(this);
        connect(m_picker, &DatePickerPopup::picked, this, [this](const QDate& day) { m_onChange(day); });
    }
    // The colours are set at each opening, so a calendar built under an earlier appearance takes
    // the present one the next time it opens.
    QPalette palette = m_picker->palette();
    palette.setColor(QPalette::Window, color(ColorToken::cardFill()));
    palette.setColor(QPalette::Base, color(ColorToken::cardFill()));
    palette.setColor(QPalette::AlternateBase, color(ColorToken::cardFill()));
    palette.setColor(QPalette::Button, color(ColorToken::cardFill()));
    palette.setColor(QPalette::WindowText, color(ColorToken::ink()));
    palette.setColor(QPalette::Text, color(ColorToken::ink()));
    palette.setColor(QPalette::ButtonText, color(ColorToken::ink()));
    palette.setColor(QPalette::Highlight, style().accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    m_picker->setPalette(palette);
    m_picker->open(*m_date, m_chip);
}

// The labels hold their colour and have to be given the new one, whereas the buttons ask for
// theirs while painting and only need the repaint.
void DateRow::styleChanged()
{
    setTextColor(m_emojiLabel, color(ColorToken::ink()));
    setTextColor(m_nameLabel, color(ColorToken::inkSecondary()));
    update();
}

// ---- TaskDetailPaneView

TaskDetailPaneView::TaskDetailPaneView(
    AppState& state, const Clock& clock, UrlOpener* opener, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_state(state)
    , m_clock(clock)
    , m_opener(opener)
    , m_logic(state, clock)
{
    setObjectName(QStringLiteral("taskDetailPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("taskDetailContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(24);
    // The order of these calls is the order of the sections on the screen.
    buildHeader(column);
    buildStatus(column);
    buildDates(column);
    buildPriority(column);
    buildTags(column);
    buildNotes(column);
    buildSubtasks(column);
    column->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("taskDetailScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so texts wrap and the pane scrolls only up and down.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(content);
    // A click on a button inside must not hand the focus to the scroll area (the title being typed keeps it).
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);
    outer->addWidget(new Divider(this, &this->style()));
    // The footer goes into the outer layout and not into the scrolled content, so it stays in view
    // however long the notes are.
    buildFooter(outer);

    // Escape closes while the focus is anywhere in the pane, text fields included.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("detailEscape"));
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &TaskDetailPaneView::close);

    // The footer's label depends on the selected vault as well as on the task, so a change of
    // vault refreshes it without a new setTask().
    connect(&m_state, &AppState::selectedVaultChanged, this, &TaskDetailPaneView::refreshFooter);
    // Both calls reach into widgets from all the build functions and m_scroll, so they come last.
    // refresh() with no task yet puts the pane into its empty state.
    styleChanged();
    refresh();
}

TaskDetailPaneView::~TaskDetailPaneView() = default;

// Also records the label in m_headings, through which styleChanged() recolours the headings; one
// made in another way would keep its first colour.
QLabel* TaskDetailPaneView::heading(const QString& text)
{
    QFont font = paneFont(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    QLabel* label = plainLabel(text, font);
    label->setObjectName(QStringLiteral("heading") + text);
    m_headings.append(label);
    return label;
}

void TaskDetailPaneView::buildHeader(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    m_star = new PaneButton;
    m_star->setObjectName(QStringLiteral("detailStar"));
    m_star->setAccessibleName(QStringLiteral("Flag"));
    m_star->setPainter(
        [this](QPainter& p, const QRectF& r, bool) {
            // There is no separate flag: the star is filled exactly when the priority is Highest,
            // so it and that priority's chip always agree. Without a task it is drawn empty.
            const bool flagged = task() && task()->priority == Priority::Highest;
            Icons::paint(p, r.center(), 16, flagged ? QStringLiteral("star.fill") : QStringLiteral("star"),
                color(flagged ? SystemColor::yellow() : ColorToken::inkSecondary()));
        },
        QSize(20, 20));
    connect(m_star, &QAbstractButton::clicked, this, &TaskDetailPaneView::toggleFlag);

    m_title = new TitleEdit;
    // The filter passes focus changes of the title to m_logic; see eventFilter().
    m_title->installEventFilter(this);
    // setPlainText() emits this signal at once, also when code fills the field. Without the
    // m_syncing test, text from refreshDrafts() would be handed back to m_logic as if it had been
    // typed.
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing)
            return;
        const QString typed = m_title->text();
        m_logic.setDraftText(typed);
        if (m_logic.draftText() != typed) {
            // A pasted line break shows as the space it will be written as.
            const int position = m_title->textCursor().position();
            // Replacing the text puts the cursor at the start and emits textChanged, hence the
            // guard and the position saved above. "a", a line break and "b" with the cursor at 3
            // becomes "a b" with the cursor still at 3; the min covers a draft shorter than the
            // typed text.
            m_syncing = true;
            m_title->setPlainText(m_logic.draftText());
            QTextCursor cursor = m_title->textCursor();
            cursor.setPosition(std::min<int>(position, int(m_logic.draftText().size())));
            m_title->setTextCursor(cursor);
            m_syncing = false;
        }
    });
    connect(m_title, &TitleEdit::submitted, this, &TaskDetailPaneView::commitTitle);

    m_close = new PaneButton;
    m_close->setObjectName(QStringLiteral("detailClose"));
    m_close->setToolTip(QStringLiteral("Close details"));
    m_close->setAccessibleName(QStringLiteral("Close details"));
    m_close->setPainter(
        [this](QPainter& p, const QRectF& r, bool) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(color(ColorToken::ink()), 0.07));
            p.drawEllipse(r);
            Icons::paint(p, r.center(), 10, QStringLiteral("xmark"), color(ColorToken::inkSecondary()));
        },
        QSize(22, 22));
    connect(m_close, &QAbstractButton::clicked, this, &TaskDetailPaneView::close);

    // The star and the close button stand centred on the title's first line.
    const qreal firstLine = QFontMetricsF(m_title->font()).lineSpacing() + 2 * m_title->document()->documentMargin();
    // The top margin is half of what the first line has over the button: a line of 26 gives 3 for
    // the star (20 high) and 2 for the close button (22 high), and never less than 0. It reads the
    // button's height, so setPainter() must have fixed the size before. The stretch keeps the
    // button at the top as the title grows.
    const auto besideFirstLine = [&](QWidget* button) {
        auto* holder = new QVBoxLayout;
        holder->setContentsMargins(0, std::max(0, int(std::round((firstLine - button->height()) / 2))), 0, 0);
        holder->addWidget(button);
        holder->addStretch(1);
        return holder;
    };
    row->addLayout(besideFirstLine(m_star));
    row->addWidget(m_title, 1, Qt::AlignTop);
    row->addLayout(besideFirstLine(m_close));
    column->addLayout(row);
}

void TaskDetailPaneView::buildStatus(QVBoxLayout* column)
{
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(heading(QStringLiteral("STATUS")));
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("statusGrid"));
    auto* flow = new FlowLayout(grid, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    const QList<TaskDetailLogic::StatusOption>& options = TaskDetailLogic::statusOptions();
    for (int i = 0; i < options.size(); ++i) {
        const TaskDetailLogic::StatusOption option = options[i];
        auto* button = new PaneButton;
        button->setObjectName(QStringLiteral("status") + option.label);
        button->setAccessibleName(option.label);
        const QFont font = paneFont(12, QFont::Medium);
        const QFontMetricsF metrics(font);
        // Padding 10, icon 11, gap 4, the text, padding 10: a label 40 wide gives 75. The painter
        // below uses the same numbers, with the icon's centre at 10 + 5.5 and the text from 25, so
        // they have to change together.
        const QSize size(int(std::ceil(10 + 11 + 4 + metrics.horizontalAdvance(option.label) + 10)),
            int(std::ceil(std::max<qreal>(metrics.height(), 11) + 10)));
        button->setPainter(
            [this, i, option, font](QPainter& p, const QRectF& r, bool) {
                // Compared by index, so a status that selectedStatusOption() answers with -1
                // leaves all the buttons unselected.
                const bool selected = task() && TaskDetailLogic::selectedStatusOption(task()->status) == i;
                const QColor ink = selected ? style().ink(Ink::Accent) : color(ColorToken::ink());
                paintCapsule(
                    p, r, selected ? withOpacity(style().accent(), 0.18) : withOpacity(color(ColorToken::ink()), 0.06));
                Icons::paint(p, QPointF(r.left() + 10 + 5.5, r.center().y()), 11, option.symbol, ink);
                p.setFont(font);
                p.setPen(ink);
                p.drawText(r.adjusted(10 + 11 + 4, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    option.label);
            },
            size);
        connect(button, &QAbstractButton::clicked, this, [this, option] { pickStatus(option.status); });
        flow->addWidget(button);
        m_statusButtons.append(button);
    }
    section->addWidget(grid);
    column->addLayout(section);
}

void TaskDetailPaneView::buildDates(QVBoxLayout* column)
{
    m_addDate = new QToolButton;
    m_addDate->setObjectName(QStringLiteral("addDate"));
    m_addDate->setText(QStringLiteral("Add date"));
    m_addDate->setPopupMode(QToolButton::InstantPopup);
    m_addDate->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addDate->setFont(paneFont(13, QFont::Medium));
    m_addDate->setIconSize(QSize(14, 14));
    m_addDate->setFocusPolicy(Qt::TabFocus);
    m_addDate->setCursor(Qt::PointingHandCursor);
    m_addDateMenu = new QMenu(m_addDate);
    m_addDateMenu->setObjectName(QStringLiteral("addDateMenu"));
    for (const TaskDetailLogic::AddDateItem& item : TaskDetailLogic::addDateItems()) {
        if (item.dividerBefore)
            m_addDateMenu->addSeparator();
        QAction* action = m_addDateMenu->addAction(item.text);
        // The item is captured by value, so the action does not depend on the loop variable. An
        // item for today (0 days ahead) takes its own path and the others count from today.
        connect(action, &QAction::triggered, this, [this, item] {
            if (item.daysAhead == 0)
                setDateToday(item.field);
            else
                setDateAhead(item.field, item.daysAhead);
        });
    }
    m_addDate->setMenu(m_addDateMenu);
    column->addWidget(m_addDate, 0, Qt::AlignLeft);

    m_dateRows = new RoundedBox({}, nullptr, &style());
    m_dateRows->setObjectName(QStringLiteral("dateRows"));
    auto* rows = new QVBoxLayout(m_dateRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const TaskDetailLogic::DateRowSpec& spec : TaskDetailLogic::dateRows()) {
        // A divider goes before each row but the first, which makes two dividers for three rows
        // and none at the box's edges.
        if (!m_rows.isEmpty())
            rows->addWidget(new Divider(nullptr, &style()));
        const DateField field = spec.field;
        // The row knows nothing of the task; its field is bound here, and an empty date passed to
        // writeDate() stands for the clear button.
        auto* row = new DateRow(
            spec.label, spec.emoji, [this, field](std::optional<QDate> date) { writeDate(field, date); }, m_clock,
            nullptr, &style());
        rows->addWidget(row);
        // dateRow() finds a row by the number of its DateField, so the rows must be appended in
        // the order Due, Scheduled, Start. Another order in dateRows() would show and look up
        // dates under the wrong label.
        m_rows.append(row);
    }
    column->addWidget(m_dateRows);
}

void TaskDetailPaneView::buildPriority(QVBoxLayout* column)
{
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(heading(QStringLiteral("PRIORITY")));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    for (const TaskDetailLogic::PriorityChip& chip : TaskDetailLogic::priorityChips()) {
        auto* button = new PaneButton;
        // The object name has no spaces: a tooltip "A B" gives "priorityAB".
        button->setObjectName(QStringLiteral("priority") + chip.tooltip.simplified().remove(u' '));
        button->setToolTip(chip.tooltip);
        button->setAccessibleName(chip.tooltip);
        button->setPainter(
            [this, chip](QPainter& p, const QRectF& r, bool) {
                // Two empty optionals are equal, so a task without a priority selects the chip
                // without one. With no task shown, no chip is selected.
                const bool selected = task() && task()->priority == chip.priority;
                const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
                p.setPen(selected ? QPen(withOpacity(style().accent(), 0.6), 1) : Qt::NoPen);
                p.setBrush(selected ? withOpacity(style().accent(), 0.2) : withOpacity(color(ColorToken::ink()), 0.05));
                p.drawRoundedRect(box, 7, 7);
                if (!chip.priority) {
                    Icons::paint(p, r.center(), 12, QStringLiteral("nosign"), color(ColorToken::inkSecondary()));
                    return;
                }
                p.setFont(paneFont(13, QFont::Medium));
                p.setPen(color(ColorToken::ink()));
                p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, chip.emoji);
            },
            QSize(32, 28));
        const std::optional<Priority> priority = chip.priority;
        connect(button, &QAbstractButton::clicked, this, [this, priority] { pickPriority(priority); });
        chips->addWidget(button);
        m_priorityButtons.append(button);
    }
    chips->addStretch(1);
    section->addLayout(chips);
    column->addLayout(section);
}

void TaskDetailPaneView::buildTags(QVBoxLayout* column)
{
    m_tagsSection = new QWidget;
    m_tagsSection->setObjectName(QStringLiteral("tagsSection"));
    auto* section = new QVBoxLayout(m_tagsSection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    section->addWidget(heading(QStringLiteral("TAGS")));
    m_tagsRow = new QWidget;
    auto* row = new QHBoxLayout(m_tagsRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // This stretch keeps the chips to the left and stays the last item of the row; refreshTags()
    // counts on it when it clears and refills the row.
    row->addStretch(1);
    section->addWidget(m_tagsRow);
    m_tagsSection->hide();
    column->addWidget(m_tagsSection);
}

void TaskDetailPaneView::buildNotes(QVBoxLayout* column)
{
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(heading(QStringLiteral("NOTES")));
    m_notesBox = new RoundedBox(
        [this]() -> std::optional<QColor> {
            // The box exists before m_notes is created a few lines below, so the pointer is tested
            // before it is used.
            if (m_notes && m_notes->hasFocus())
                return withOpacity(style().accent(), 0.4);
            return std::nullopt;
        },
        nullptr, &style());
    m_notesBox->setObjectName(QStringLiteral("notesBox"));
    auto* box = new QVBoxLayout(m_notesBox);
    box->setContentsMargins(8, 8, 8, 8);
    m_notes = new NotesEdit;
    m_notes->setPlaceholderText(QStringLiteral("Add notes…"));
    m_notes->installEventFilter(this);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing)
            m_logic.setDraftNotes(m_notes->text());
    });
    box->addWidget(m_notes);
    section->addWidget(m_notesBox);
    column->addLayout(section);
}

void TaskDetailPaneView::buildSubtasks(QVBoxLayout* column)
{
    m_subtasksSection = new QWidget;
    m_subtasksSection->setObjectName(QStringLiteral("subtasksSection"));
    auto* section = new QVBoxLayout(m_subtasksSection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    section->addWidget(heading(QStringLiteral("SUBTASKS")));
    m_subtasksList = new QWidget;
    // Unlike the tags row, this layout holds nothing but the rows, so refreshSubtasks() can empty
    // it completely.
    auto* list = new QVBoxLayout(m_subtasksList);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    section->addWidget(m_subtasksList);
    m_subtasksSection->hide();
    column->addWidget(m_subtasksSection);
}

void TaskDetailPaneView::buildFooter(QVBoxLayout* layout)
{
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("detailFooter"));
    auto* row = new QHBoxLayout(m_footer);
    row->setContentsMargins(16, 12, 16, 12);
    m_open = new PaneButton;
    m_open->setObjectName(QStringLiteral("detailOpen"));
    m_open->setAccessibleName(QStringLiteral("Open File")); // the editor's name once a task is shown
    connect(m_open, &QAbstractButton::clicked, this, &TaskDetailPaneView::openInNote);
    row->addWidget(m_open);
    row->addStretch(1);
    // The footer keeps its height when it has no button.
    m_footer->setMinimumHeight(12 + 12 + textChipSize(QStringLiteral("Open")).height());
    layout->addWidget(m_footer);
}

DateRow* TaskDetailPaneView::dateRow(DateField field) const
{
    // A field without a row gives a null pointer, and refresh() uses the result unchecked, so each
    // field named in dateRows() needs its row in m_rows.
    return m_rows.value(int(field));
}

// The checkboxes sit inside the row widgets, and findChildren() searches down to them. The
// pointers last only until refreshSubtasks() rebuilds the list.
QList<PaneButton*> TaskDetailPaneView::subtaskButtons() const
{
    return m_subtasksList->findChildren<PaneButton*>();
}

void TaskDetailPaneView::setTask(const std::optional<TaskItem>& task)
{
    // m_logic goes first, because it settles which draft survives; refresh() would otherwise show
    // the drafts of the task before.
    m_logic.setTask(task);
    refresh();
}

void TaskDetailPaneView::refresh()
{
    const std::optional<TaskItem>& task = m_logic.task();
    // False without a task too, so an empty pane shows neither the "Add date" button nor the date
    // rows.
    const bool dated = task && !TaskDetailLogic::offersAddDateMenu(*task);
    m_addDate->setVisible(task && !dated);
    m_dateRows->setVisible(dated);
    // The rows are filled even while their box is hidden: an empty date closes a calendar that is
    // still open, and no row keeps the date of an earlier task.
    for (const TaskDetailLogic::DateRowSpec& spec : TaskDetailLogic::dateRows())
        dateRow(spec.field)->setDate(task ? TaskDetailLogic::dateOf(*task, spec.field) : std::nullopt);
    refreshTags();
    refreshSubtasks();
    refreshDrafts();
    refreshFooter();
    m_star->update();
    for (PaneButton* button : m_statusButtons)
        button->update();
    for (PaneButton* button : m_priorityButtons)
        button->update();
}

void TaskDetailPaneView::refreshDrafts()
{
    m_syncing = true;
    // Replacing the text moves the cursor and drops the undo history, so it is done only when the
    // text differs. A refresh in the middle of typing then leaves the field untouched.
    if (m_title->text() != m_logic.draftText()) {
        m_title->setPlainText(m_logic.draftText());
        m_title->moveCursor(QTextCursor::End);
    }
    if (m_notes->text() != m_logic.draftNotes()) {
        m_notes->setPlainText(m_logic.draftNotes());
        m_notes->moveCursor(QTextCursor::End);
    }
    m_syncing = false;
}

void TaskDetailPaneView::refreshTags()
{
    const QStringList tags = task() ? task()->tags : QStringList();
    // Equal tags alone are not enough to stop here: the section's visibility must fit as well, so
    // that an empty list hides it and a filled one shows it.
    if (tags == m_shownTags && m_tagsSection->isHidden() == tags.isEmpty())
        return;
    m_shownTags = tags;
    auto* row = static_cast<QHBoxLayout*>(m_tagsRow->layout());
    // Stops at one item because the last is the stretch. A layout item does not own its widget, so
    // the chip and its item are deleted separately.
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QFont font = paneFont(11, QFont::Medium);
    const QFontMetricsF metrics(font);
    for (int i = 0; i < tags.size(); ++i) {
        const QString text = TaskDetailLogic::tagChipText(tags[i]);
        // Padding of 8 at each side and 3 above and below, measured with the font the chip is
        // drawn with.
        const QSize size(int(std::ceil(metrics.horizontalAdvance(text) + 16)), int(std::ceil(metrics.height() + 6)));
        auto* chip = new PaintedBox(
            [this, text, font](QPainter& p, const QRectF& r) {
                paintCapsule(p, r, withOpacity(color(ColorToken::ink()), 0.08));
                p.setFont(font);
                p.setPen(color(ColorToken::inkSecondary()));
                p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
            },
            size);
        chip->setObjectName(QStringLiteral("tagChip"));
        chip->setAccessibleName(text);
        // Inserting at i keeps the chips in the order of the tags and in front of the stretch: two
        // tags end up as chip, chip, stretch.
        row->insertWidget(i, chip);
    }
    m_tagsSection->setVisible(!tags.isEmpty());
}

void TaskDetailPaneView::refreshSubtasks()
{
    const QList<TaskItem> subtasks = task() ? task()->subtasks : QList<TaskItem>();
    // Whole subtasks are compared, so a change in one of their compared fields rebuilds the rows,
    // and a task read again unchanged keeps its widgets and their focus.
    if (subtasks == m_shownSubtasks && m_subtasksSection->isHidden() == subtasks.isEmpty())
        return;
    m_shownSubtasks = subtasks;
    auto* list = static_cast<QVBoxLayout*>(m_subtasksList->layout());
    // takeAt(0) answers null once the layout is empty, which ends the loop. Deleting the row
    // widget also deletes its checkbox and label.
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Only the task's direct subtasks get a row; a subtask's own subtasks are not listed.
    for (const TaskItem& subtask : subtasks) {
        const bool closed = subtask.status.isClosed();
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("subtaskRow"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(8);
        auto* box = new PaneButton;
        box->setObjectName(QStringLiteral("subtaskCheckbox"));
        box->setAccessibleName(closed ? QStringLiteral("Reopen") : QStringLiteral("Complete"));
        box->setPainter(
            [this, closed](QPainter& p, const QRectF& r, bool) {
                Icons::paint(p, r.center(), 16,
                    closed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                    closed ? style().accent() : color(ColorToken::inkSecondary()));
            },
            QSize(18, 18));
        // The click works on a copy of the subtask as this row shows it. A changed subtask
        // rebuilds the rows, so the copy is renewed with them.
        connect(box, &QAbstractButton::clicked, this, [this, subtask] { m_state.editor().toggleCompletion(subtask); });
        QFont font = paneFont(13);
        font.setStrikeOut(closed);
        QLabel* text = plainLabel(subtask.text, font);
        text->setObjectName(QStringLiteral("subtaskText"));
        text->setWordWrap(true);
        // The label's colour is fixed when the row is built, unlike that of the painted checkbox,
        // and so styleChanged() has the rows built again.
        setTextColor(text, color(closed ? ColorToken::inkSecondary() : ColorToken::ink()));
        layout->addWidget(box, 0, Qt::AlignTop);
        layout->addWidget(text, 1);
        list->addWidget(row);
    }
    m_subtasksSection->setVisible(!subtasks.isEmpty());
}

void TaskDetailPaneView::refreshFooter()
{
    const std::optional<Vault> vault = m_state.selectedVault();
    // The button needs a task to open, a vault to open it in and an opener to do it; without one
    // of them it is hidden, and so it is when the label comes back empty.
    if (!task() || !vault || !m_opener) {
        m_open->hide();
        return;
    }
    const QString title = openNoteActionLabel(*task(), *vault, *m_opener);
    if (title.isEmpty()) {
        m_open->hide();
        return;
    }
    const QFont font = paneFont(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    m_open->setAccessibleName(title);
    m_open->setPainter(
        [this, title, font](QPainter& p, const QRectF& r, bool hovered) {
            const QColor ink = hovered ? color(ColorToken::ink()) : color(ColorToken::inkSecondary());
            Icons::paint(p, QPointF(r.left() + 6, r.center().y()), 12, QStringLiteral("arrow.up.right.square"), ink);
            p.setFont(font);
            p.setPen(ink);
            p.drawText(r.adjusted(12 + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
        },
        QSize(int(std::ceil(12 + 4 + metrics.horizontalAdvance(title) + 2)), int(std::ceil(metrics.height() + 4))));
    m_open->show();
}

// ---- Operations

void TaskDetailPaneView::resetDrafts()
{
    // m_logic takes its drafts afresh first, and the editors are then brought in line with them
    // under the m_syncing guard.
    m_logic.resetDrafts();
    refreshDrafts();
}

void TaskDetailPaneView::commitTitle()
{
    m_logic.commitTitle();
}

void TaskDetailPaneView::commitNotes()
{
    m_logic.commitNotes();
}

void TaskDetailPaneView::close()
{
    // Escape can arrive while the pane shows no task, and there is nothing to write or deselect
    // then.
    if (task())
        m_logic.close();
}

// Like the status, priority and date operations below, this only passes the edit on. It does not
// refresh the widgets, which follow when setTask() brings the changed task.
void TaskDetailPaneView::toggleFlag()
{
    m_logic.toggleFlag();
}

void TaskDetailPaneView::pickStatus(const TaskStatus& status)
{
    m_logic.pickStatus(status);
}

void TaskDetailPaneView::pickPriority(std::optional<Priority> priority)
{
    m_logic.pickPriority(priority);
}

void TaskDetailPaneView::writeDate(DateField field, std::optional<QDate> date)
{
    m_logic.writeDate(field, date);
}

void TaskDetailPaneView::setDateToday(DateField field)
{
    m_logic.setDateToday(field);
}

void TaskDetailPaneView::setDateAhead(DateField field, int days)
{
    m_logic.setDateAhead(field, days);
}

void TaskDetailPaneView::openInNote()
{
    const std::optional<Vault> vault = m_state.selectedVault();
    // Tested again at the click with the vault selected now, since the function can also be called
    // without the button being visible.
    if (!task() || !vault || !m_opener)
        return;
    const std::optional<QUrl> target = TaskDetailLogic::openTarget(*task(), *vault);
    if (!target)
        return;
    // A link that fails to open is reported through the editor's error display, whereas a missing
    // target above ends quietly.
    const auto opened = LinkOpening::open(*target, vault, *m_opener);
    if (!opened)
        m_state.editor().showError(opened.error().message);
}

// ---- Events

bool TaskDetailPaneView::eventFilter(QObject* watched, QEvent* event)
{
    // The event type is tested before the cast below, which is valid only for focus events.
    if ((watched == m_title || watched == m_notes)
        && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool in = event->type() == QEvent::FocusIn;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A menu or the calendar opening, or the window going to the back, is not leaving the field.
        if (in || (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)) {
            // A focus loss that is passed over leaves the field counted as focused in m_logic, so
            // opening a menu neither commits a half-typed draft nor lets a task read again replace
            // it. Gaining the focus counts whatever its reason.
            if (watched == m_title) {
                m_logic.setTitleFocused(in);
            } else {
                m_logic.setNotesFocused(in);
                m_notes->setPlaceholderText(in ? QString() : QStringLiteral("Add notes…"));
                // The ring is drawn from the focus state at paint time, so the box needs a repaint
                // whenever that state changes.
                m_notesBox->update();
            }
        }
    }
    // The event is only watched and still reaches the editor, which needs it for its cursor.
    return StyledWidget::eventFilter(watched, event);
}

void TaskDetailPaneView::showEvent(QShowEvent* event)
{
    StyledWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored.
    // The drafts are reset only when the application shows the pane, so typed text is not replaced
    // on a mere restore.
    if (!event->spontaneous())
        resetDrafts();
}

void TaskDetailPaneView::hideEvent(QHideEvent* event)
{
    // Leaving the screen writes what was typed.
    m_logic.commitPending();
    // The drafts are written before the base class handles the event. Unlike showEvent(), this
    // makes no exception for hides that come from the window system.
    StyledWidget::hideEvent(event);
}

void TaskDetailPaneView::styleChanged()
{
    const QColor ink = color(ColorToken::ink());
    const QColor tertiary = withOpacity(ink, 0.3);
    // The editors, headings, icon and style sheet hold fixed colours and have to be given new ones
    // here. Buttons and tag chips read theirs while painting, so the repaint at the end serves
    // them.
    styleEditor(m_title, ink, tertiary);
    styleEditor(m_notes, ink, tertiary);
    for (QLabel* label : std::as_const(m_headings))
        setTextColor(label, color(ColorToken::inkSecondary()));
    const QColor accent = style().accent();
    m_addDate->setIcon(Icons::icon(QStringLiteral("calendar"), accent));
    m_addDate->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; "
                                            "padding: 2px 0px; }"
                                            "QToolButton::menu-indicator { image: none; width: 0px; }")
                                 .arg(accent.name(QColor::HexRgb)));
    QPalette scroll = m_scroll->palette();
    scroll.setColor(QPalette::Window, color(ColorToken::canvas()));
    m_scroll->setPalette(scroll);
    // Rebuilt so the subtask texts take the appearance's colours.
    m_shownSubtasks.clear();
    // With the remembered list empty, the comparison in refreshSubtasks() fails whenever the task
    // has subtasks, and the rows are made anew. Without subtasks it still matches and nothing is
    // rebuilt.
    refreshSubtasks();
    update();
}

void TaskDetailPaneView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The scrolled content and its viewport do not fill their own background, so this fill is what
    // shows behind the sections.
    p.fillRect(rect(), color(ColorToken::canvas()));
}

} // namespace zembra
