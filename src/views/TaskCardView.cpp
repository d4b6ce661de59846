/*
 * Builds, paints and wires the inline card on which a task is edited, together with its small
 * painted controls. Typing goes from a field's textChanged into the logic's drafts and then to
 * `updateHeights`, which announces a new total height; the event filter turns keys and focus
 * changes into commits. In the other direction `setTask` hands a newer reading to the logic, then
 * `syncEditors` and `readTask` copy drafts, chips and footer back to the widgets. m_syncing keeps
 * the card's own text changes from being taken for typing.
 */
#include "views/TaskCardView.h"

#include "app/style/Icons.h"
#include "app/style/Painters.h"
#include "platform/Clock.h"
#include "state/AppState.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace zembra {

namespace {

constexpr int kPadTop = 12;
constexpr int kPadLeading = 12;
constexpr int kPadBottom = 12;
constexpr int kPadTrailing = 16;
constexpr int kTextIndent = 27; // the checkbox's 15 points and the row's 12
constexpr int kNotesAbove = 8;
constexpr int kNotesBelow = 12;
constexpr int kNotesPadding = 2; // about 1.75 above and below
constexpr int kChipRowHeight = 22;
constexpr qreal kRadius = 11;

QFont titleFont()
{
    return makeFont(FontSpec { 14.5, QFont::Medium });
}

QFont notesFont()
{
    return makeFont(FontSpec { 13, QFont::Normal });
}

QColor withAlpha(QColor color, qreal alpha)
{
    // Replaces the colour's alpha rather than multiplying it, so a colour that is already
    // translucent ends up at exactly `alpha`.
    color.setAlphaF(float(alpha));
    return color;
}

QFont captionFont()
{
    return makeFont(FontSpec { 11.5, QFont::Normal });
}

} // namespace

// ---- CardCheckbox

CardCheckbox::CardCheckbox(QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
    , m_give(this, style)
{
    setObjectName(QStringLiteral("cardCheckbox"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // At a scale of 1 the focus circle reaches 7.5 + 2.5 + 0.75 = 10.75 from the centre, 21.5
    // across, so it fits; the ring itself is 15 across. placeCheckbox relies on this size.
    setFixedSize(23, 23);
    connect(&m_give, &GivePress::changed, this, qOverload<>(&QWidget::update));
    // Pressing and releasing only drive m_give; its `changed` asks for the repaints, and
    // paintEvent reads the scale of the moment.
    connect(this, &QAbstractButton::pressed, this, [this] { m_give.setPressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { m_give.setPressed(false); });
    // The constructor's parameter hides the member function of the same name, hence `this->`.
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

void CardCheckbox::setTask(const TaskItem& task)
{
    m_priority = task.priority;
    m_closed = task.status.isClosed();
    setAccessibleName(TaskCardLogic::checkboxName(task));
    update();
}

void CardCheckbox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StyleState& s = style();
    const QPointF centre = QRectF(rect()).center();
    // With the origin at the centre, the scale shrinks or grows the box about its middle, and
    // everything below is drawn around (0, 0).
    painter.translate(centre);
    painter.scale(m_give.scale(), m_give.scale());
    const TaskCardLogic::Ring ring = TaskCardLogic::checkboxRing(m_priority);
    QColor ink = s.color(ColorToken::checkboxRing());
    if (ring.tint == TaskCardLogic::Tint::Late)
        ink = s.color(ColorToken::urgent());
    else if (ring.tint == TaskCardLogic::Tint::Today)
        ink = s.color(ColorToken::attention());
    const qreal radius = 7.5;
    if (m_closed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.accent());
        painter.drawEllipse(QPointF(0, 0), radius, radius);
        Icons::paint(painter, QPointF(0, 0), 9, QStringLiteral("checkmark"), Qt::white);
    } else {
        painter.setPen(QPen(ink, ring.width));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so half its width comes off the radius: widths 1.5 and
        // 1.25 give paths of 6.75 and 6.875, and both rings end at 7.5, the same size as the
        // filled circle of a closed task.
        painter.drawEllipse(QPointF(0, 0), radius - ring.width / 2, radius - ring.width / 2);
    }
    if (hasFocus()) {
        painter.setPen(QPen(s.accent(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(0, 0), radius + 2.5, radius + 2.5);
    }
}

// ---- GrowingTextEdit

GrowingTextEdit::GrowingTextEdit(std::optional<int> maxLines, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_maxLines(maxLines)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    // Qt's default document margin would narrow the text and add height. With all margins at 0,
    // the width the layout gives the field is the width heightForText should measure with.
    document()->setDocumentMargin(0);
    setViewportMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

// Measures with its own text layout instead of the document, so the card can ask about a width the
// field does not have yet. Lines past m_maxLines add no height: with a limit of 4, a text of six
// lines gets the height of its first four. The font and wrap mode have to match the field's, or
// the measured lines break elsewhere than the drawn ones.
int GrowingTextEdit::heightForText(const QString& text, int width) const
{
    // Laid out as the document lays out its blocks: each line at full width, leading included.
    const QFont font = this->font();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal height = 0;
    int lines = 0;
    qreal firstLine = 0;
    const QStringList blocks = text.split(u'\n');
    for (const QString& block : blocks) {
        // An empty block is measured as one space so that a blank line takes up its height.
        // Splitting an empty text still gives one empty block, so an empty field is one line high
        // and has room for its placeholder.
        QTextLayout layout(block.isEmpty() ? QStringLiteral(" ") : block, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(std::max(1, width));
            if (!m_maxLines || lines < *m_maxLines)
                height += line.height();
            if (lines == 0)
                firstLine = line.height();
            ++lines;
        }
        layout.endLayout();
    }
    if (lines == 0)
        height = firstLine = QFontMetricsF(font).lineSpacing();
    // Rounded up with one to spare, so that fractions of a line's height do not cut the last line:
    // 51.2 becomes 53.
    return int(std::ceil(height)) + 1;
}

// ---- NotePlace

NotePlace::NotePlace(QWidget* parent, StyleState* style)
    : QWidget(parent)
    , m_style(style)
{
    setObjectName(QStringLiteral("cardNotePlace"));
    setFont(captionFont());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NotePlace::setTexts(const QStringList& texts)
{
    m_texts = texts;
    // The tool tip keeps the longest text, also when only a shorter one fits.
    setToolTip(texts.isEmpty() ? QString() : texts.first());
    updateGeometry();
    update();
}

qreal NotePlace::widthOf(const QString& text) const
{
    // The text, a gap of 5 and the closing dot. paintEvent places the two pieces with the same
    // gap, so the numbers have to change together.
    const QFontMetricsF metrics(font());
    return metrics.horizontalAdvance(text) + 5 + metrics.horizontalAdvance(QStringLiteral("·"));
}

QString NotePlace::shownText() const
{
    // Takes the first text that fits, relying on setTexts being given the longest first. With
    // texts needing 210 and 80 and a width of 100, the second is shown; if none fits, the result
    // is empty and paintEvent draws neither text nor dot.
    for (const QString& text : m_texts) {
        if (widthOf(text) <= width() + 0.5)
            return text;
    }
    return {};
}

QSize NotePlace::sizeHint() const
{
    const int h = QFontMetrics(font()).height();
    return QSize(m_texts.isEmpty() ? 0 : int(std::ceil(widthOf(m_texts.first()))), h);
}

QSize NotePlace::minimumSizeHint() const
{
    // No least width: the layout may squeeze the place down to nothing, and shownText then picks a
    // shorter text or none.
    return QSize(0, QFontMetrics(font()).height());
}

void NotePlace::paintEvent(QPaintEvent*)
{
    const QString text = shownText();
    if (text.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(style().color(ColorToken::inkSecondary()));
    // At the trailing end, next to the buttons that follow it.
    const QFontMetricsF metrics(font());
    const qreal textWidth = metrics.horizontalAdvance(text);
    // With a width of 200, a text of 80 and a dot of 4, widthOf is 89, the text starts at 111 and
    // the dot at 196, ending at the right edge.
    const qreal left = std::max<qreal>(0, width() - widthOf(text));
    painter.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.drawText(QRectF(left + textWidth + 5, 0, width() - left - textWidth - 5, height()),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("·"));
}

// ---- CardLinkButton

CardLinkButton::CardLinkButton(const QString& text, QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(text);
    setFont(captionFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

QSize CardLinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
}

void CardLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    QColor ink = style().ink(Ink::Accent);
    // A press dims the words and, as the same ink is used below, the focus underline too.
    if (isDown())
        ink.setAlphaF(0.7f);
    painter.setPen(ink);
    // A narrow card squeezes the footer: the words end in an ellipsis rather than at the button's edge.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width()));
    if (hasFocus()) {
        painter.setPen(QPen(ink, 1));
        painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
}

// ---- TaskCardView

TaskCardView::TaskCardView(TaskCardLogic::Services services, const TaskItem& task, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_logic(std::make_unique<TaskCardLogic>(std::move(services), task))
    , m_checkbox(new CardCheckbox(this, style))
    , m_title(new GrowingTextEdit(4))
    , m_notes(new GrowingTextEdit(std::nullopt))
    , m_when(new CardChip(nullptr, style))
    , m_tags(new CardChip(nullptr, style))
    , m_priority(new CardChip(nullptr, style))
    , m_repeat(new CardChip(nullptr, style))
    , m_priorityMenu(new QMenu(this))
    , m_place(new NotePlace(nullptr, style))
    , m_open(new CardLinkButton(QString(), nullptr, style))
    , m_dot(new QLabel(QStringLiteral("·")))
    , m_more(new CardLinkButton(QStringLiteral("More…"), nullptr, style))
    , m_effect(new CardOpenEffect(this, style))
{
    setObjectName(QStringLiteral("taskCard"));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);

    // The fields, the chips and the footer's widgets are made without a parent; they become the
    // card's children as their rows join this column. The checkbox is a child from the start and
    // stays out of the layout, which is why placeCheckbox has to move it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(
        kSideInset + kPadLeading, kTopGap + kPadTop, kSideInset + kPadTrailing, kBottomGap + kPadBottom);
    column->setSpacing(0);

    // The title, after the checkbox's place (the checkbox is placed on the title's first line).
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    titleRow->addSpacing(kTextIndent);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    m_title->setFont(titleFont());
    m_title->setPlaceholderText(QStringLiteral("Task"));
    m_title->setAccessibleName(QStringLiteral("Title"));
    titleRow->addWidget(m_title, 1);
    column->addLayout(titleRow);

    column->addSpacing(kNotesAbove);
    auto* notesRow = new QHBoxLayout;
    notesRow->setContentsMargins(0, kNotesPadding, 0, kNotesPadding);
    notesRow->addSpacing(kTextIndent);
    m_notes->setObjectName(QStringLiteral("cardNotes"));
    m_notes->setFont(notesFont());
    m_notes->setPlaceholderText(QStringLiteral("Notes"));
    m_notes->setAccessibleName(QStringLiteral("Notes"));
    notesRow->addWidget(m_notes, 1);
    column->addLayout(notesRow);
    column->addSpacing(kNotesBelow);

    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    chips->addSpacing(kTextIndent - 6);
    m_when->setObjectName(QStringLiteral("whenChip"));
    m_tags->setObjectName(QStringLiteral("tagsChip"));
    m_priority->setObjectName(QStringLiteral("priorityChip"));
    m_repeat->setObjectName(QStringLiteral("repeatChip"));
    for (CardChip* chip : { m_when, m_tags, m_priority, m_repeat })
        chips->addWidget(chip);
    chips->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(5);
    footer->addWidget(m_place, 1);
    m_open->setObjectName(QStringLiteral("cardOpenInNote"));
    footer->addWidget(m_open);
    m_dot->setFont(captionFont());
    m_dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    footer->addWidget(m_dot);
    m_more->setObjectName(QStringLiteral("cardMore"));
    m_more->setToolTip(TaskCardLogic::kMoreToolTip);
    footer->addWidget(m_more);
    chips->addLayout(footer, 1);
    column->addLayout(chips);

    // The priority menu: highest first, a divider, None.
    for (const Priority priority : priorityMenuOrder()) {
        QAction* action = m_priorityMenu->addAction(priorityName(priority));
        connect(action, &QAction::triggered, this, [this, priority] { m_logic->setPriority(priority); });
    }
    m_priorityMenu->addSeparator();
    QAction* none = m_priorityMenu->addAction(QStringLiteral("None"));
    connect(none, &QAction::triggered, this, [this] { m_logic->setPriority(std::nullopt); });
    m_priority->setMenu(m_priorityMenu);
    // The button opens its menu by itself when pressed, so the priority chip needs no clicked
    // connection below.
    m_priority->setPopupMode(QToolButton::InstantPopup);
    m_priority->setToolTip(QStringLiteral("Priority"));

    // The tags and repeat chips get no handler: when empty, their tool tips send the user to the
    // note instead.
    connect(m_checkbox, &QAbstractButton::clicked, this, [this] { m_logic->toggleDone(); });
    connect(m_when, &QAbstractButton::clicked, this, &TaskCardView::toggleWhenPopover);
    connect(m_open, &QAbstractButton::clicked, this, [this] { m_logic->openInNote(); });
    connect(m_more, &QAbstractButton::clicked, this, [this] { m_logic->openDetails(); });

    m_title->installEventFilter(this);
    m_notes->installEventFilter(this);
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing)
            return;
        const QString typed = m_title->toPlainText();
        m_logic->setDraftText(typed);
        if (m_logic->draftText() != typed) {
            // A line break typed or pasted shows as the space it becomes.
            const QScopedValueRollback<bool> syncing(m_syncing, true);
            // setPlainText puts the cursor back at the start, so its position is kept and
            // restored. Pasting "a", a line break and "b" gives the draft "a b" and leaves the
            // cursor where it was; the limit covers a draft shorter than what was typed.
            const int position = m_title->textCursor().position();
            m_title->setPlainText(m_logic->draftText());
            QTextCursor cursor = m_title->textCursor();
            cursor.setPosition(std::min(position, int(m_logic->draftText().size())));
            m_title->setTextCursor(cursor);
        }
        updateHeights();
    });
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing)
            return;
        m_logic->setDraftNotes(m_notes->toPlainText());
        updateHeights();
    });
    connect(m_effect, &CardOpenEffect::changed, this, &TaskCardView::offsetChanged);

    {
        // The first fill must not reach the logic as typing. The block ends the guard before the
        // calls that follow it.
        const QScopedValueRollback<bool> syncing(m_syncing, true);
        m_title->setPlainText(m_logic->draftText());
        m_notes->setPlainText(m_logic->draftNotes());
    }
    readTask();
    styleChanged();
}

TaskCardView::~TaskCardView()
{
    // The popover's callback reaches m_logic through `this`, so the popover is deleted here,
    // before the logic goes.
    if (m_popover)
        delete m_popover;
    // The fields go first, so losing their focus reaches a live card; what is pending is written by the
    // logic as it goes.
    m_title->removeEventFilter(this);
    m_notes->removeEventFilter(this);
}

void TaskCardView::setTask(const TaskItem& task)
{
    // The logic comes first: it decides which drafts follow the new reading, and the two calls
    // after it only copy out what it then holds.
    m_logic->setTask(task);
    syncEditors();
    readTask();
}

void TaskCardView::syncEditors()
{
    // A draft the logic reset (the field has no unwritten typing) is shown; what is being typed stays as it is.
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    const QString title = m_logic->draftText();
    // Titles that differ only in what titleLine evens out are left alone. Replacing the text would
    // undo such typing under the user's hands and send the cursor to the start.
    if (m_title->toPlainText() != title
        && TaskDetailLogic::titleLine(m_title->toPlainText()) != TaskDetailLogic::titleLine(title))
        m_title->setPlainText(title);
    if (m_notes->toPlainText() != m_logic->draftNotes())
        m_notes->setPlainText(m_logic->draftNotes());
    // Needed here because the textChanged handlers, which otherwise do this, return early while
    // m_syncing is set.
    updateHeights();
}

void TaskCardView::readTask()
{
    const TaskItem& task = m_logic->task();
    m_checkbox->setTask(task);
    m_when->setLook(lookOf(TaskCardLogic::whenChip(task, m_logic->today())));
    m_when->setToolTip(QStringLiteral("When"));
    const TaskCardLogic::Chip tags = TaskCardLogic::tagsChip(task);
    m_tags->setLook(lookOf(tags));
    m_tags->setToolTip(tags.toolTip);
    m_priority->setLook(lookOf(TaskCardLogic::priorityChip(task.priority)));
    const TaskCardLogic::Chip repeat = TaskCardLogic::repeatChip(task);
    m_repeat->setLook(lookOf(repeat));
    m_repeat->setToolTip(repeat.toolTip);

    const std::optional<Vault> vault = m_logic->vault();
    m_place->setTexts(TaskCardLogic::placeTexts(task, vault));
    // Without a label the link and the dot before "More…" are hidden together, so no separator is
    // left with nothing in front of it. The button keeps its former text while hidden.
    const std::optional<QString> label = vault ? m_logic->openLabel() : std::nullopt;
    m_open->setVisible(label.has_value());
    m_dot->setVisible(label.has_value());
    if (label)
        m_open->setText(*label);
    m_open->updateGeometry();
}

QColor TaskCardView::tintColor(TaskCardLogic::Tint tint) const
{
    switch (tint) {
    case TaskCardLogic::Tint::Late:
        return color(ColorToken::urgent());
    case TaskCardLogic::Tint::Today:
        return color(ColorToken::attention());
    case TaskCardLogic::Tint::None:
        break;
    }
    // An invalid colour stands for no tint. lookOf does not ask for Tint::None and leaves the
    // look's own default in place.
    return {};
}

CardChip::Look TaskCardView::lookOf(const TaskCardLogic::Chip& chip) const
{
    CardChip::Look look;
    look.text = chip.text;
    look.icon = chip.icon == TaskCardLogic::Chip::Icon::Symbol ? CardChip::IconKind::Symbol
        : chip.icon == TaskCardLogic::Chip::Icon::Text         ? CardChip::IconKind::Text
                                                               : CardChip::IconKind::None;
    look.iconName = chip.iconName;
    if (chip.iconTint != TaskCardLogic::Tint::None)
        look.iconTint = tintColor(chip.iconTint);
    if (chip.textTint != TaskCardLogic::Tint::None)
        look.textTint = tintColor(chip.textTint);
    look.ghost = chip.ghost;
    return look;
}

void TaskCardView::toggleWhenPopover()
{
    // A second click on the chip closes the popover instead of opening another.
    if (m_popover && m_popover->isVisible()) {
        m_popover->close();
        return;
    }
    // A popover that still exists but is no longer visible is replaced, not reused, since its due
    // day and today were fixed when it was made.
    if (m_popover)
        m_popover->deleteLater();
    const TaskItem& task = m_logic->task();
    m_popover = new WhenPopover(
        task.due, m_logic->today(),
        [this](std::optional<QDate> day) {
            m_logic->setDue(day);
            if (m_popover)
                m_popover->close();
        },
        this, &style());
    // Closing also destroys the popover, whether a chosen day or the chip closes it; the next
    // click builds a new one from the task's current due day.
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    m_popover->showAgainst(m_when);
}

int TaskCardView::titleWidthFor(int width) const
{
    // Has to mirror the column's side margins and the row's indent. At a width of 600 this is 545
    // less twice kSideInset; the lower limit of 1 keeps a very narrow card from asking for a zero
    // or negative line width.
    return std::max(1, width - 2 * kSideInset - kPadLeading - kPadTrailing - kTextIndent);
}

int TaskCardView::notesWidthFor(int width) const
{
    // The notes row has the same indent and margins as the title row, so both texts wrap at the
    // same width.
    return titleWidthFor(width);
}

int TaskCardView::heightForWidth(int width) const
{
    const int title = m_title->heightForText(m_title->toPlainText(), titleWidthFor(width));
    const int notes = m_notes->heightForText(m_notes->toPlainText(), notesWidthFor(width));
    // Adds up the same parts, in the same order, as the constructor puts into the column; a change
    // to one needs the other. The fixed parts without the outer gaps come to 70, so a title of 19
    // and notes of 17 give 106 plus kTopGap and kBottomGap.
    return kTopGap + kPadTop + title + kNotesAbove + kNotesPadding + notes + kNotesPadding + kNotesBelow
        + kChipRowHeight + kPadBottom + kBottomGap;
}

QSize TaskCardView::sizeHint() const
{
    // With no width yet there is nothing to wrap the texts to, so 600 is assumed, here as in
    // updateHeights.
    const int width = this->width() > 0 ? this->width() : 600;
    return QSize(width, heightForWidth(width));
}

void TaskCardView::updateHeights()
{
    const int width = this->width() > 0 ? this->width() : 600;
    const int title = m_title->heightForText(m_title->toPlainText(), titleWidthFor(width));
    const int notes = m_notes->heightForText(m_notes->toPlainText(), notesWidthFor(width));
    // Both values are compared because setFixedHeight also sets the limits: a field that merely
    // happens to have the right height still has to be fixed at it. Leaving an unchanged field
    // alone spares the layout another pass.
    if (m_title->height() != title || m_title->minimumHeight() != title)
        m_title->setFixedHeight(title);
    if (m_notes->height() != notes || m_notes->minimumHeight() != notes)
        m_notes->setFixedHeight(notes);
    const int total = heightForWidth(width);
    if (total != m_reportedHeight) {
        // Stored before the signal goes out. If a listener resizes the card to the new height,
        // resizeEvent leads back here, finds the same total and stops instead of announcing it
        // again.
        m_reportedHeight = total;
        updateGeometry();
        Q_EMIT heightChanged();
    }
    placeCheckbox();
}

void TaskCardView::placeCheckbox()
{
    // Centred on the title's first line.
    const QRect title = m_title->geometry();
    const qreal firstLine = QFontMetricsF(m_title->font()).lineSpacing();
    // The box is 23 wide around a ring of 15, so 4 of it lies to the left of the ring; taking that
    // off puts the ring's edge exactly kTextIndent before the title.
    const int x = title.left() - kTextIndent - 4;
    // 11.5 is half the box. A title at 20 with a first line of 18 has its middle at 29, which puts
    // the box at 17.5, rounded to 18.
    const int y = int(std::lround(title.top() + firstLine / 2 - 11.5));
    m_checkbox->move(x, y);
    m_checkbox->raise();
}

void TaskCardView::resizeEvent(QResizeEvent* event)
{
    StyledWidget::resizeEvent(event);
    // The order matters: the new width first decides the fields' heights, activating the layout
    // then applies them at once instead of on a later event, and only after that is the title's
    // geometry right for the checkbox.
    updateHeights();
    if (layout())
        layout()->activate();
    placeCheckbox();
}

void TaskCardView::showEvent(QShowEvent* event)
{
    StyledWidget::showEvent(event);
    // The opening effect plays the first time the card is shown; hiding and showing it again does
    // not repeat it.
    if (!m_opened) {
        m_opened = true;
        m_effect->start();
    }
    updateHeights();
}

void TaskCardView::mousePressEvent(QMouseEvent* event)
{
    // A press on the card is the card's: it neither selects nor drags the row under it.
    event->accept();
}

bool TaskCardView::eventFilter(QObject* watched, QEvent* event)
{
    const bool title = watched == m_title;
    if (title || watched == m_notes) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                m_logic->commitAndClose();
                return true;
            }
            // In the title, Return and Enter write the title and are swallowed, with or without
            // modifiers, so no line break gets in. In the notes they pass through and start a new
            // line.
            if (title && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                m_logic->commitTitle();
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            if (title)
                m_logic->setTitleFocused(true);
            else
                m_logic->setNotesFocused(true);
            // Focus events are only noted here and go on to the field, which still needs them for
            // its cursor.
            break;
        case QEvent::FocusOut: {
            // A menu or popover taking the focus for a moment, or the window going to the background, is not
            // leaving the field.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
                break;
            if (title)
                m_logic->setTitleFocused(false);
            else
                m_logic->setNotesFocused(false);
            break;
        }
        default:
            break;
        }
    }
    return StyledWidget::eventFilter(watched, event);
}

void TaskCardView::styleChanged()
{
    const QColor ink = color(ColorToken::ink());
    const QColor secondary = color(ColorToken::inkSecondary());
    const QColor placeholder = color(SystemColor::secondaryLabel());
    // A style sheet decides a field's text colour over its palette: it carries the appearance's colours.
    m_title->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(ink.name(QColor::HexArgb)));
    m_notes->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(secondary.name(QColor::HexArgb)));
    // The style sheets cover background and text only; the placeholder and the selection take
    // their colours from the palette.
    for (QPlainTextEdit* edit : { static_cast<QPlainTextEdit*>(m_title), static_cast<QPlainTextEdit*>(m_notes) }) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text, edit == m_title ? ink : secondary);
        palette.setColor(QPalette::PlaceholderText, placeholder);
        palette.setColor(QPalette::Highlight, withAlpha(style().accent(), 0.35));
        palette.setColor(QPalette::HighlightedText, ink);
        edit->setPalette(palette);
    }
    QPalette dot = m_dot->palette();
    dot.setColor(QPalette::WindowText, secondary);
    m_dot->setPalette(dot);
    // The chips' looks hold finished colours, not tokens, so they have to be built again for the
    // new appearance.
    readTask();
    update();
}

void TaskCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = appearance() == Appearance::Dark;
    // The card is drawn smaller than the widget; the gaps around it are the room its shadows are
    // painted in.
    const QRectF card = QRectF(rect()).adjusted(kSideInset, kTopGap, -kSideInset, -kBottomGap);
    // Two shadows are laid under the fill: a tight one that marks the edge and a wide soft one
    // below it. Both are stronger in the dark appearance.
    paintShadow(painter, card, kRadius, QColor::fromRgbF(0, 0, 0, dark ? 0.3f : 0.06f), 1, QPointF(0, 1));
    // The soft shadow stays inside the room under the card (a widget draws nothing beyond its bounds).
    paintShadow(
        painter, card, kRadius, QColor::fromRgbF(0, 0, 0, dark ? 0.45f : 0.1f), dark ? 9 : 8, QPointF(0, dark ? 6 : 5));
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    painter.fillPath(shape, color(ColorToken::cardFill()));
    if (dark) {
        QPainterPath border;
        // Moved in by half the pen's width, the 1-wide line lies wholly inside the card. The
        // radius shrinks by the same 0.5, to 10.5, so the corners run parallel to the fill's.
        border.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
        painter.setPen(QPen(color(ColorToken::hairline()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
}

} // namespace zembra
