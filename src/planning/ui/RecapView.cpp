/*
 * Builds the recap dialog and keeps it in step with the app state. Changes to the state start a
 * zero-length timer that leads to refresh, and a click on a segment leads there through setSpan.
 * refresh computes the figures once and hands them to the title, the totals, the comparison, the
 * chart and the detail rows, then colours the result and fits the dialog's height to it. The
 * chart's bars first rise in showEvent, after the constructor has already filled it. The dialog
 * holds the state by reference, so the state has to outlive it.
 */
#include "planning/ui/RecapView.h"

#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "app/style/Painters.h"
#include "index/NoteNamer.h"
#include "planning/ui/RecapChart.h"
#include "state/AppState.h"

#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMargins>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>
#include <iterator>

namespace zembra {

namespace {

QLabel* plainLabel(const FontSpec& font, bool wrap)
{
    auto* label = new QLabel;
    // Plain text keeps characters such as < and & as they are; QLabel's default would guess
    // whether the text is markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(makeFont(font));
    label->setWordWrap(wrap);
    return label;
}

const FontSpec kSegmentFont { 12.5, QFont::Normal };
const FontSpec kRowFont { 13, QFont::Normal };
const qreal kIconColumn = 20;

// A frosted card paints inside a shadow margin (12 at the sides, 8 above, 16 below): the content is padded 14 inside
// the painted card, and the card's widget reaches out over the column's margins so the painted card lines up with
// the column.
constexpr QMargins kCardShadow(12, 8, 12, 16);
constexpr int kCardPadding = 14;

FrostedCard* paddedCard(StyleState* style)
{
    auto* card = new FrostedCard(std::nullopt, nullptr, style);
    // The sums are 26 at the left and right, 22 above and 30 below, measured from the edge of the
    // card's widget.
    card->contentLayout()->setContentsMargins(
        kCardShadow + QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding));
    return card;
}

// Wraps a card in a layout with negative margins, so its widget grows by the shadow's room. In the
// dialog's column, which starts at 40, the widget starts at 28 and the painted card at 40 again.
// The caller adds the returned layout to its own, which takes ownership.
QLayout* overhanging(QWidget* card)
{
    auto* wrap = new QVBoxLayout;
    wrap->setContentsMargins(-kCardShadow.left(), -kCardShadow.top(), -kCardShadow.right(), -kCardShadow.bottom());
    wrap->addWidget(card);
    return wrap;
}
const qreal kIconGap = 10;

} // namespace

// --- SegmentButton ---

SegmentButton::SegmentButton(const QString& title, QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
{
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The constructor's parameter hides the method of the same name, hence this->style(). The
    // button is not a StyledWidget and has to ask for its own repaint when the style changes.
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

// Measures the title in the heavier weight even while the segment is unchecked. Otherwise a title
// would need more room once selected, and the row would shift or cut it.
QSize SegmentButton::sizeHint() const
{
    QFont bold = makeFont(kSegmentFont);
    bold.setWeight(QFont::DemiBold);
    return QSize(int(std::ceil(QFontMetricsF(bold).horizontalAdvance(text()))) + 24, 24);
}

void SegmentButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = style().appearance();
    // The inset leaves room for what is painted around the pill: the focus ring is 2 wide and
    // centred on this edge, so it reaches 1 beyond it.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isChecked()) {
        paintShadow(p, r, 6, QColor(0, 0, 0, appearance == Appearance::Dark ? 90 : 30), 3, QPointF(0, 1));
        QPainterPath pill;
        pill.addRoundedRect(r, 6, 6);
        p.fillPath(
            pill, appearance == Appearance::Dark ? QColor(99, 99, 102) : ColorToken::cardFill().resolve(appearance));
    } else if (underMouse()) {
        QPainterPath pill;
        pill.addRoundedRect(r, 6, 6);
        p.fillPath(pill, ColorToken::hoverFill().resolve(appearance));
    }
    if (hasFocus()) {
        QPen ring(style().accent(), 2);
        p.setPen(ring);
        p.drawRoundedRect(r, 6, 6);
    }
    QFont font = makeFont(kSegmentFont);
    if (isChecked())
        font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(ColorToken::ink().resolve(appearance));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// --- SegmentedControl ---

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto* button = new SegmentButton(titles[i], this, style);
        // The id is the segment's position, which is what lets current, setCurrent and
        // currentChanged speak in indexes.
        m_group->addButton(button, i);
        row->addWidget(button);
    }
    // Checked before the signal is connected, so building the control does not emit
    // currentChanged.
    if (!titles.isEmpty())
        m_group->button(0)->setChecked(true);
    // A change toggles two buttons, the one that loses the check and the one that gains it. Only
    // the second is passed on, so listeners hear of one change with the new index. A change made
    // through setCurrent is reported in the same way as a click.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            Q_EMIT currentChanged(id);
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Gives -1 when the control was built without titles, since no button is checked then.
int SegmentedControl::current() const
{
    return m_group->checkedId();
}

void SegmentedControl::setCurrent(int index)
{
    // An index without a segment is ignored, and choosing the segment that is already checked
    // emits nothing.
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}

QAbstractButton* SegmentedControl::segment(int index) const
{
    return m_group->button(index);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(track, color(ColorToken::quietFill()));
}

// --- DetailRowView ---

namespace {

// The row's text laid out in `width`, cut to `maxLines` with an ellipsis; returns the text shown.
QString layoutRow(QTextLayout& layout, const InsightTexts::DetailRow& row, qreal width, int maxLines, int* lines,
    const QColor& restColor = QColor())
{
    const QFont regular = makeFont(kRowFont);
    QFont bold = regular;
    bold.setWeight(QFont::Bold);
    // Lays out one candidate text from scratch and returns its number of lines. Each call replaces
    // what the layout held before, so the caller is left with the text of the last run, and that
    // is what paintEvent draws.
    const auto run = [&](const QString& text) {
        layout.setText(text);
        layout.setFont(regular);
        QTextLayout::FormatRange strong;
        strong.start = 0;
        // A cut may fall inside the bold part, so the bold range must not be longer than the text
        // that is left.
        strong.length = int(std::min(row.bold.size(), text.size()));
        strong.format.setFont(bold);
        QList<QTextLayout::FormatRange> formats { strong };
        // The colour does not change the measurements, so callers that only want the text or its
        // size leave it out.
        if (restColor.isValid() && text.size() > strong.length) {
            QTextLayout::FormatRange rest;
            rest.start = strong.length;
            rest.length = int(text.size()) - strong.length;
            rest.format.setForeground(restColor);
            formats.append(rest);
        }
        layout.setFormats(formats);
        QTextOption option;
        // A word longer than a line, such as a long note title without spaces, is broken inside
        // instead of running out of the row.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            ++count;
        }
        layout.endLayout();
        return count;
    };
    const QString full = row.bold + u' ' + row.rest;
    int count = run(full);
    if (count > maxLines) {
        // The longest start of the text that, with an ellipsis, fits the lines.
        qsizetype low = 0;
        // A binary search over the length of the kept text. Rounding the middle up is needed for
        // it to end: with low 4 and high 5 the middle is 5, so either low or high moves, while
        // rounding down would give 4 again and again. Length 0, the ellipsis alone, is the
        // fallback and is not tested.
        qsizetype high = full.size();
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            if (run(full.left(mid).trimmed() + QChar(0x2026)) <= maxLines)
                low = mid;
            else
                high = mid - 1;
        }
        // Characters outside the basic plane take two UTF-16 units. If the cut falls between them,
        // it moves back by one so that no half character is left before the ellipsis.
        if (low > 0 && low < full.size() && full[low].isLowSurrogate())
            --low;
        const QString cut = full.left(low).trimmed() + QChar(0x2026);
        // The last length tried in the search need not be the one chosen, so the chosen text is
        // laid out once more. Without this the layout could hold a different text from the one
        // returned.
        count = run(cut);
        if (lines)
            *lines = count;
        return cut;
    }
    if (lines)
        *lines = count;
    return full;
}

} // namespace

DetailRowView::DetailRowView(const InsightTexts::DetailRow& row, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_row(row)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The accessible name is the full text, even when the painted row is cut.
    setAccessibleName(row.bold + u' ' + row.rest);
}

QString DetailRowView::shownText(int width) const
{
    QTextLayout layout;
    // The icon column and its gap take 30, so a row 400 wide lays out its text in 370. The other
    // methods subtract the same amount; if one differed, the reported height or text would not
    // match the painting. The lower limit of 1 keeps the line width positive in a very narrow row.
    return layoutRow(layout, m_row, std::max<qreal>(1, width - kIconColumn - kIconGap), 2, nullptr);
}

int DetailRowView::lineCount(int width) const
{
    QTextLayout layout;
    int lines = 0;
    layoutRow(layout, m_row, std::max<qreal>(1, width - kIconColumn - kIconGap), 2, &lines);
    return lines;
}

int DetailRowView::heightForWidth(int width) const
{
    QTextLayout layout;
    layoutRow(layout, m_row, std::max<qreal>(1, width - kIconColumn - kIconGap), 2, nullptr);
    // Rounded up, so that a fractional line height does not lose its last part of a pixel.
    return int(std::ceil(layout.boundingRect().height()));
}

QSize DetailRowView::sizeHint() const
{
    return { 400, heightForWidth(400) };
}

void DetailRowView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The bold part in ink, the rest in the secondary colour.
    const QColor secondary = color(ColorToken::inkSecondary());
    QTextLayout layout;
    layoutRow(layout, m_row, std::max<qreal>(1, width() - kIconColumn - kIconGap), 2, nullptr, secondary);
    if (layout.lineCount() > 0) {
        const QTextLine first = layout.lineAt(0);
        // Centred on the first line, not on the whole row, so the symbol stays beside the start of
        // the text when it wraps.
        Icons::paint(p, QPointF(kIconColumn / 2, first.y() + first.height() / 2), 15, m_row.symbol, secondary);
    }
    // The bold range has no colour of its own and takes this pen; the rest carries the secondary
    // colour in its format.
    p.setPen(color(ColorToken::ink()));
    layout.draw(&p, QPointF(kIconColumn + kIconGap, 0));
}

// --- RecapView ---

RecapView::RecapView(AppState& state, Qt::DayOfWeek firstDayOfWeek, QWidget* parent, StyleState* style)
    : QDialog(parent)
    , m_state(state)
    , m_firstDayOfWeek(firstDayOfWeek)
    , m_style(style)
    , m_title(plainLabel(FontToken::displayTitle, false))
    , m_picker(new SegmentedControl(
          { QStringLiteral("Week"), QStringLiteral("Month"), QStringLiteral("Year") }, nullptr, style))
    , m_subtitle(plainLabel(FontToken::bodyText, true))
    , m_statsRow(new QHBoxLayout)
    , m_comparison(plainLabel(FontSpec { 12, QFont::DemiBold }, true))
    , m_chart(new RecapChart(nullptr, style))
    , m_details(paddedCard(style))
    , m_empty(plainLabel(FontToken::smallText, true))
    , m_lockIcon(new QLabel)
    , m_privacy(plainLabel(FontToken::smallText, true))
    , m_done(new AuroraButton(QStringLiteral("Done"), true, true, nullptr, style))
{
    setObjectName(QStringLiteral("recapView"));
    // Window modality blocks the parent window, so it is set only when there is one.
    if (parent)
        setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    setAttribute(Qt::WA_TranslucentBackground, false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 28, 40, 28);
    // The gaps differ from block to block and are added one by one with addSpacing.
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    QFont titleFont = m_title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_title->setFont(titleFont);
    m_title->setObjectName(QStringLiteral("recapTitle"));
    header->addWidget(m_title, 0, Qt::AlignBottom);
    header->addStretch(1);
    m_picker->setObjectName(QStringLiteral("spanPicker"));
    m_picker->setAccessibleName(QStringLiteral("Span"));
    header->addWidget(m_picker, 0, Qt::AlignVCenter);
    column->addLayout(header);

    column->addSpacing(4);
    m_subtitle->setObjectName(QStringLiteral("recapSubtitle"));
    column->addWidget(m_subtitle);

    column->addSpacing(18);
    m_statsRow->setSpacing(12);
    m_statsRow->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_statsRow);

    m_comparison->setObjectName(QStringLiteral("recapComparison"));
    // The gap above the comparison belongs to the label itself, so it disappears with the label
    // when there is nothing to compare.
    m_comparison->setContentsMargins(0, 8, 0, 0);
    column->addWidget(m_comparison);

    column->addSpacing(12);
    FrostedCard* chartCard = paddedCard(style);
    chartCard->contentLayout()->addWidget(m_chart);
    column->addLayout(overhanging(chartCard));

    column->addSpacing(12);
    m_details->setObjectName(QStringLiteral("recapDetails"));
    m_details->contentLayout()->setSpacing(10);
    m_empty->setObjectName(QStringLiteral("recapEmpty"));
    // The empty text stays in the card for the dialog's whole life and is only shown or hidden;
    // the detail rows are added after it.
    m_details->contentLayout()->addWidget(m_empty);
    column->addLayout(overhanging(m_details));

    column->addSpacing(14);
    auto* privacyRow = new QHBoxLayout;
    privacyRow->setSpacing(6);
    m_lockIcon->setFixedSize(14, 16);
    privacyRow->addWidget(m_lockIcon, 0, Qt::AlignTop);
    m_privacy->setText(InsightTexts::privacyNote);
    m_privacy->setObjectName(QStringLiteral("recapPrivacy"));
    privacyRow->addWidget(m_privacy, 1);
    column->addLayout(privacyRow);

    column->addSpacing(18);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done->setObjectName(QStringLiteral("recapDone"));
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    // The titles given to the picker have to stand in the order of Moments::allSpans, because the
    // segment's index picks the span.
    connect(m_picker, &SegmentedControl::currentChanged, this, [this](int index) {
        if (index >= 0 && index < int(std::size(Moments::allSpans)))
            setSpan(Moments::allSpans[index]);
    });
    connect(&this->style(), &StyleState::changed, this, [this] {
        applyStyle();
        update();
    });
    // Edits made while the recap is open show on the next turn of the event loop, once per burst.
    m_refreshSoon.setSingleShot(true);
    m_refreshSoon.setInterval(0);
    connect(&m_refreshSoon, &QTimer::timeout, this, &RecapView::refresh);
    connect(&m_state, &AppState::tasksByFileChanged, &m_refreshSoon, qOverload<>(&QTimer::start));
    connect(&m_state.listReader(), &ListReader::indexInputsChanged, &m_refreshSoon, qOverload<>(&QTimer::start));
    connect(&m_state, &AppState::selectedVaultChanged, &m_refreshSoon, qOverload<>(&QTimer::start));

    applyStyle();
    // Fills the dialog before it is first shown, so the accessors and the chart already have their
    // content.
    refresh();
}

void RecapView::setSpan(Moments::Span span)
{
    // This check also ends the round trip with the picker. Called from code, setSpan stores the
    // span and then moves the picker, whose signal calls setSpan again with the same span and
    // returns here. Storing the span after moving the picker would make the inner call refresh a
    // second time.
    if (span == m_span)
        return;
    m_span = span;
    m_picker->setCurrent(int(span));
    refresh();
}

void RecapView::refresh()
{
    // A refresh still waiting on the timer would only repeat this one, so it is dropped.
    m_refreshSoon.stop();
    const Moments::Week figures = Moments::recap(m_state, m_span, m_firstDayOfWeek);
    const int streak = Moments::memoDay(m_state, m_firstDayOfWeek).streak;
    const InsightTexts::DayTexts texts = InsightTexts::dayTexts(m_span);

    m_title->setText(InsightTexts::recapTitle(m_span));
    setWindowTitle(m_title->text());
    m_subtitle->setText(InsightTexts::subtitle(figures, m_span, texts));

    // A deleted widget leaves its layout by itself, so the loop below finds the two stretches of
    // the last refresh. If they stayed, each refresh would add two more. The list is cleared at
    // once because its pointers are now dangling.
    qDeleteAll(m_stats);
    m_stats.clear();
    while (QLayoutItem* item = m_statsRow->takeAt(0))
        delete item;
    m_statsRow->addStretch(1);
    for (const InsightTexts::Stat& stat : InsightTexts::recapStats(figures, streak)) {
        // Created without a parent; adding it to the layout gives it to the dialog, which then
        // deletes it if no refresh does so earlier.
        auto* view = new Stat(stat.value, stat.label, nullptr, m_style);
        m_stats.append(view);
        m_statsRow->addWidget(view);
    }
    m_statsRow->addStretch(1);

    const std::optional<InsightTexts::Comparison> comparison = InsightTexts::comparison(figures, m_span);
    m_comparison->setVisible(comparison.has_value());
    m_comparison->setText(comparison ? comparison->text : QString());
    // Kept on the label so that applyStyle can pick the colour again after a style change, when
    // the figures are no longer at hand.
    m_comparison->setProperty("more", comparison && comparison->isMore);

    // The chart remembers that its bars have risen, so switching the span on an open recap shows
    // the new bars at full height.
    m_chart->setFigures(figures, m_span, texts);

    qDeleteAll(m_rows);
    m_rows.clear();
    const bool nothing = figures.total == 0;
    m_empty->setVisible(nothing);
    m_empty->setText(InsightTexts::emptySpanText(m_span));
    if (!nothing) {
        const NoteNamer namer { m_state.selectedVault(), m_state.listReader().dailyNoteSource() };
        // The reference is noon on the day the task index was computed for, not the present
        // moment, so the note titles go with the same day as the index.
        const QDateTime reference(m_state.listReader().currentTaskIndex().inputs().day, QTime(12, 0));
        const auto noteTitle = [&](const QUrl& note) { return namer.title(note, reference); };
        for (const InsightTexts::DetailRow& row : InsightTexts::detailRows(figures, m_span, texts, noteTitle)) {
            auto* view = new DetailRowView(row, nullptr, m_style);
            m_rows.append(view);
            m_details->contentLayout()->addWidget(view);
        }
    }
    // Has to follow the comparison's update above, since the label's colour depends on the
    // property set there.
    applyStyle();
    fitHeight();
}

void RecapView::applyStyle()
{
    const StyleState& s = style();
    setTextColor(m_title, s.color(ColorToken::ink()));
    setTextColor(m_subtitle, s.color(ColorToken::inkSecondary()));
    setTextColor(m_empty, s.color(ColorToken::inkSecondary()));
    setTextColor(m_privacy, s.color(ColorToken::inkSecondary()));
    setTextColor(m_comparison,
        m_comparison->property("more").toBool() ? s.ink(Ink::DeepGreen) : s.color(ColorToken::inkSecondary()));
    // Rendered for the screen's pixel ratio: at a ratio of 2 the 12 point symbol is drawn with 24
    // pixels and stays sharp.
    m_lockIcon->setPixmap(Icons::icon(QStringLiteral("lock.fill"), s.color(ColorToken::inkSecondary()))
                              .pixmap(QSize(12, 12), devicePixelRatioF()));
    m_done->setAccent(s.accent());
    // Starts from the current palette so that roles not set here keep their colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, s.accent());
    palette.setColor(QPalette::Window, s.color(ColorToken::auroraBase()));
    setPalette(palette);
}

void RecapView::fitHeight()
{
    if (QLayout* column = layout()) {
        // Brings the layout up to date first, because rows and labels may just have been added,
        // hidden or given new text.
        column->activate();
        // Wrapped texts need more height the narrower they are, so the height is asked for at the
        // dialog's fixed width of 560. This number has to match the one in the constructor.
        const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(560) : column->sizeHint().height();
        setFixedHeight(height);
    }
}

void RecapView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintAuroraBackground(p, QRectF(rect()), style().accent(), style().appearance());
}

void RecapView::keyPressEvent(QKeyEvent* event)
{
    // The Enter key of the number pad arrives with the keypad modifier, so that one is let
    // through. Return with Ctrl or Shift, and other keys such as Escape, go to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// Runs each time the dialog is shown, but the chart ignores a second call to grow. Waiting for the
// show keeps the animation from running out while the dialog is still hidden.
void RecapView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitHeight();
    // The bars rise once, the first time the recap is on screen.
    m_chart->grow(!style().reduceMotion());
}

} // namespace zembra
