/*
 * Shows a review one task at a time and turns clicks and keys into calls on PlanReviewController,
 * which holds the review; the sheet itself keeps only view state, such as whether a day is being
 * picked. Changes of the review, the index inputs and the selected vault all lead to refresh(),
 * which reads the review again, chooses the card, the summary or nothing, fills that page and fits
 * the sheet's height. The action grid and the date panel are two pages of one SwitchPlace, chosen
 * by m_picking. The summary is built when the review ends and deleted once it leaves that state.
 */
#include "planning/ui/PlanReviewSheet.h"

#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "app/style/Painters.h"
#include "app/style/TransitionViews.h"
#include "engine/TaskList.h"
#include "planning/PlanCardInfo.h"
#include "planning/PlanReviewController.h"
#include "planning/ui/PlanCardViews.h"
#include "planning/ui/PlanMotion.h"
#include "platform/Clock.h"
#include "platform/VaultPath.h"
#include "state/AppState.h"

#include <QCalendarWidget>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMargins>
#include <QPainter>
#include <QShortcut>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace zembra {

namespace {

// Plain text keeps a message that contains tags or an ampersand from being read as rich text. The
// label has no parent yet; it gets one from the layout it is added to.
QLabel* plainLabel(const FontSpec& font, bool wrap)
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setFont(makeFont(font));
    label->setWordWrap(wrap);
    return label;
}

constexpr int kCardPadding = 14;
constexpr int kSide = 20; // the sheet's padding

// A row of the card page: `item` between the sheet's side padding, less what the item keeps free around what it
// paints (buttons leave 4 at their sides).
QLayout* padded(QWidget* widget, int left, int right)
{
    // The side room belongs to the row and not to the page, because rows differ: the card takes
    // 20, while the action grid takes 20 - 4 = 16.
    auto* row = new QVBoxLayout;
    row->setContentsMargins(left, 0, right, 0);
    row->addWidget(widget);
    return row;
}

// Buttons paint inside a margin of 4 at the sides, 3 above and 5 below (room for the shadow and the focus ring).
constexpr QMarginsF kButtonInset(4, 3, 4, 5);

// Both sizeHint() and paintEvent() of the action button use these two, so the measured room fits
// the drawn text.
const FontSpec kActionTitle { 13, QFont::DemiBold };
const FontSpec kActionDetail { 11, QFont::Normal };
const FontSpec kCounterFont { 12, QFont::Normal, false, true };
const FontSpec kPanelTitleFont { 14, QFont::Bold };

QString fileNameOf(const QUrl& url)
{
    // The name a card falls back on when its file has no path relative to the vault:
    // ".../Projects/Home.md" gives "Home.md".
    return QFileInfo(url.toLocalFile()).fileName();
}

} // namespace

// --- PlanSheetCard ---

PlanSheetCard::PlanSheetCard(QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
}

void PlanSheetCard::paintEvent(QPaintEvent*)
{
    // The frosted card's fill and ring without its shadow, which would be cut square at the widget's edges.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a unit inwards, so the 1-wide ring does not lose its outer half at the widget's edge.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(color(ColorToken::frostRing()), 1));
    p.setBrush(color(ColorToken::frostFill()));
    p.drawRoundedRect(card, 16, 16);
}

// --- PlanActionButton ---

PlanActionButton::PlanActionButton(
    QString key, QString label, QString title, QString detail, bool prominent, QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
    , m_key(std::move(key))
    , m_label(std::move(label))
    , m_detail(std::move(detail))
    , m_prominent(prominent)
    , m_give(this, style)
{
    // The title is kept as the button's own text, which sizeHint() and paintEvent() read back.
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // Keys drive the sheet; a focused button would take Space as a click as well.
    setFocusPolicy(Qt::NoFocus);
    if (!m_key.isEmpty()) {
        // A shortcut of the button's own (a button's built-in one clicks only after a visual delay); being the
        // button's child, it is dead while the button is hidden or disabled.
        auto* shortcut = new QShortcut(QKeySequence(m_key.toLower()), this);
        // Works wherever the focus is in the window, as the button never takes it. Z belongs to
        // two buttons, one on the card page and one on the summary; refresh() shows only one of
        // these pages at a time, so the key stays unambiguous.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QAbstractButton::click);
    }
    setToolTip(title + QStringLiteral(" (") + m_label + u')');
    setAccessibleName(title);
    setAccessibleDescription(m_detail);
    connect(&m_give, &GivePress::changed, this, qOverload<>(&QWidget::update));
    // click(), which the shortcut calls, sends the same pressed and released signals as the mouse,
    // so a key drives the give too.
    connect(this, &QAbstractButton::pressed, this, [this] { m_give.setPressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { m_give.setPressed(false); });
    // This class is no StyledWidget, so it has to follow style changes by itself.
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

void PlanActionButton::setDetail(const QString& detail)
{
    // refresh() sets the details each time it fills a card; an unchanged one ends here without a
    // new layout.
    if (m_detail == detail)
        return;
    m_detail = detail;
    setAccessibleDescription(detail);
    // A first detail adds a second line to the height, and a longer one can widen the hint.
    updateGeometry();
    update();
}

QSize PlanActionButton::sizeHint() const
{
    // For a cap of 15 by 14 and a title of 50 by 16 without detail: the width is 15 + 6 + 50 + 2 *
    // 14 + 2 * 4 = 107 and the height 16 + 2 * 7 + 3 + 5 = 38.
    const QFontMetricsF title(makeFont(kActionTitle));
    const QSizeF cap = KeyCap::size(m_label);
    qreal width = cap.width() + 6 + title.horizontalAdvance(text());
    qreal height = std::max(cap.height(), title.height());
    if (!m_detail.isEmpty()) {
        const QFontMetricsF detail(makeFont(kActionDetail));
        width = std::max(width, detail.horizontalAdvance(m_detail));
        height += 2 + detail.height();
    }
    // paintEvent() makes the same choice of side padding; change both together.
    const qreal horizontal = m_detail.isEmpty() ? 14 : 10;
    return QSize(int(std::ceil(width + 2 * horizontal + kButtonInset.left() + kButtonInset.right())),
        int(std::ceil(height + 2 * 7 + kButtonInset.top() + kButtonInset.bottom())));
}

QSize PlanActionButton::minimumSizeHint() const
{
    // In the grid the columns share the width; the detail line is cut rather than pushing the sheet wider.
    return { 10, sizeHint().height() };
}

void PlanActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF area = QRectF(rect()).marginsRemoved(kButtonInset);
    const qreal scale = m_give.scale();
    // Scales around the centre of the painted face. The widget's centre lies 1 lower, because the
    // inset is 3 above and 5 below, and scaling around that would shift the face.
    p.translate(area.center());
    p.scale(scale, scale);
    p.translate(-area.center());
    const StyleState& s = style();
    const AuroraButtonLook look { m_prominent, false, s.accent(), isEnabled(), isDown() };
    // The shared painter draws the face only and gets an empty text; the cap, title and detail are
    // laid out below.
    paintAuroraButton(p, area, QString(), look, s.appearance());

    // The texts drawn here get the opacity that goes with the button's look, such as that of a
    // disabled one.
    p.setOpacity(auroraButtonOpacity(look));
    const QColor ink = m_prominent ? QColor(Qt::white) : s.color(ColorToken::ink());
    const QFont titleFont = makeFont(kActionTitle);
    const QFontMetricsF titleMetrics(titleFont);
    const QSizeF cap = KeyCap::size(m_label);
    const qreal firstLine = std::max(cap.height(), titleMetrics.height());
    qreal contentHeight = firstLine;
    const QFont detailFont = makeFont(kActionDetail);
    const QFontMetricsF detailMetrics(detailFont);
    if (!m_detail.isEmpty())
        contentHeight += 2 + detailMetrics.height();
    const qreal horizontal = m_detail.isEmpty() ? 14 : 10;
    qreal left = area.left() + horizontal;
    const qreal right = area.right() - horizontal;
    if (m_detail.isEmpty()) {
        // One centred row: the cap and the title.
        const qreal width = cap.width() + 6 + titleMetrics.horizontalAdvance(text());
        // Centred while the row fits. A wider row starts at the left padding instead, and its
        // title is cut at the right.
        left = std::max(left, area.center().x() - width / 2);
    }
    const qreal top = area.top() + (area.height() - contentHeight) / 2;
    KeyCap::paint(p, QPointF(left, top + (firstLine - cap.height()) / 2), m_label, ink);
    const qreal titleLeft = left + cap.width() + 6;
    p.setFont(titleFont);
    p.setPen(ink);
    // The button may shrink to 10 wide, where right lies before titleLeft; max() then gives the
    // title no room rather than a negative width.
    p.drawText(QRectF(titleLeft, top, std::max<qreal>(0, right - titleLeft), firstLine),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        titleMetrics.elidedText(text(), Qt::ElideRight, std::max<qreal>(0, right - titleLeft)));
    if (!m_detail.isEmpty()) {
        QColor detail = ink;
        detail.setAlphaF(m_prominent ? 0.85f : 0.6f);
        p.setFont(detailFont);
        p.setPen(detail);
        const qreal width = std::max<qreal>(0, right - left);
        p.drawText(QRectF(left, top + firstLine + 2, width, detailMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            detailMetrics.elidedText(m_detail, Qt::ElideRight, width));
    }
}

// --- PlanReviewSheet ---

PlanReviewSheet::PlanReviewSheet(
    PlanReviewController& plan, AppState& state, const Clock& clock, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_styleArg(style)
    , m_plan(plan)
    , m_state(state)
    , m_clock(clock)
    , m_cardPage(new QWidget)
    , m_finishedPage(new QWidget)
    , m_empty(new QWidget)
    , m_title(plainLabel(FontToken::cardTitle, false))
    , m_counter(plainLabel(kCounterFont, false))
    , m_close(new AuroraButton(QStringLiteral("Close"), false, false, nullptr, style))
    , m_card(new PlanSheetCard(nullptr, style))
    , m_taskText(new PlanTaskText(nullptr, style))
    , m_meta(new PlanCardMeta(QString(), {}, makeFont(FontToken::smallText), nullptr, style))
    , m_grid(new QWidget)
    , m_switch(new SwitchPlace(PlanMotion::datePanel(), nullptr, style))
    , m_panel(new PlanSheetCard(nullptr, style))
    , m_calendar(new QCalendarWidget)
    , m_panelTitle(plainLabel(kPanelTitleFont, true))
    , m_panelText(plainLabel(FontToken::smallText, true))
    , m_cancel(new AuroraButton(QStringLiteral("Cancel"), false, false, nullptr, style))
    , m_set(new AuroraButton(QStringLiteral("Set"), true, false, nullptr, style))
    , m_messageRow(new QWidget)
    , m_messageIcon(new QLabel)
    , m_message(plainLabel(FontToken::smallText, true))
    , m_skip(new AuroraButton(QStringLiteral("Skip"), false, false, nullptr, style))
    , m_undo(new PlanActionButton(
          QStringLiteral("Z"), QStringLiteral("Z"), QStringLiteral("Undo"), QString(), false, nullptr, style))
    , m_finishedLayout(new QVBoxLayout(m_finishedPage))
    , m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), this))
    , m_return(new QShortcut(QKeySequence(Qt::Key_Return), this))
    , m_enter(new QShortcut(QKeySequence(Qt::Key_Enter), this))
    , m_commandZ(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this))
{
    setObjectName(QStringLiteral("planReviewSheet"));
    // With the width fixed, only the height is left to fit; fitHeight() measures the pages at this
    // same kWidth.
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    // The pages pad themselves, so the cards' shadows may reach into the padding.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_cardPage);
    outer->addWidget(m_finishedPage);
    outer->addWidget(m_empty);
    // Stands for the state without a review and takes no room.
    m_empty->setFixedHeight(0);

    buildCard();
    // The foot is 5 less because the buttons at the end keep 5 free below their faces.
    m_finishedLayout->setContentsMargins(kSide, kSide, kSide, kSide - 5);
    m_finishedLayout->setSpacing(0);

    // The sheet's own keys: QDialog would take Escape as a rejection and Return as its default button.
    for (QShortcut* shortcut : { m_escape, m_return, m_enter, m_commandZ })
        shortcut->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, this, &PlanReviewSheet::pressEscape);
    connect(m_return, &QShortcut::activated, this, &PlanReviewSheet::pressReturn);
    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut.
    connect(m_enter, &QShortcut::activated, this, &PlanReviewSheet::pressReturn);
    connect(m_commandZ, &QShortcut::activated, this, &PlanReviewSheet::undo);

    // Besides the clock, what refresh() shows comes from these: the review, the index behind the
    // summary's today count, and the vault that the card's path is relative to.
    connect(&m_plan, &PlanReviewController::planReviewChanged, this, &PlanReviewSheet::refresh);
    connect(&m_state.listReader(), &ListReader::indexInputsChanged, this, &PlanReviewSheet::refresh);
    connect(&m_state, &AppState::selectedVaultChanged, this, &PlanReviewSheet::refresh);
    // The signals above report later changes only, so the first colours and the first content are
    // set by hand. Both calls touch the widgets buildCard() has set up.
    styleChanged();
    refresh();
}

PlanReviewSheet::~PlanReviewSheet() = default;

void PlanReviewSheet::buildCard()
{
    // Each row pads itself to the sheet's sides, less the room its buttons keep around them (4 at the sides, 3
    // above, 5 below).
    auto* layout = new QVBoxLayout(m_cardPage);
    // 17 above and 15 below; the 3 and 5 that the buttons in the first and last rows keep free
    // bring both to 20.
    layout->setContentsMargins(0, kSide - 3, 0, kSide - 5);
    layout->setSpacing(0);

    // Header: title, counter, and Close at the end.
    auto* header = new QHBoxLayout;
    // Only the right side is 4 less, because a button ends the row there.
    header->setContentsMargins(kSide, 0, kSide - 4, 0);
    header->setSpacing(0);
    auto* titles = new QHBoxLayout;
    titles->setSpacing(8);
    QFont titleFont = m_title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_title->setFont(titleFont);
    m_title->setText(QStringLiteral("Plan today"));
    m_title->setObjectName(QStringLiteral("planTitle"));
    m_counter->setObjectName(QStringLiteral("planCounter"));
    // Both texts sit on the same line's foot (close to a shared baseline).
    titles->addWidget(m_title, 0, Qt::AlignBottom);
    titles->addWidget(m_counter, 0, Qt::AlignBottom);
    header->addLayout(titles);
    header->addStretch(1);
    m_close->setObjectName(QStringLiteral("planClose"));
    // A focused Close would take Space as a click while keys are driving the sheet.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setToolTip(QStringLiteral("Close \u00B7 Esc. Your progress is kept until you quit."));
    header->addWidget(m_close, 0, Qt::AlignBottom);
    layout->addLayout(header);
    // 18 to the eye, less the 5 that Close keeps free below its face.
    layout->addSpacing(18 - 5);

    // The card of the current task.
    m_card->setObjectName(QStringLiteral("planCard"));
    m_card->contentLayout()->setSpacing(8);
    m_taskText->setObjectName(QStringLiteral("planTaskText"));
    m_meta->setObjectName(QStringLiteral("planCardMeta"));
    m_card->contentLayout()->addWidget(m_taskText);
    m_card->contentLayout()->addWidget(m_meta);
    layout->addLayout(padded(m_card, kSide, kSide));
    // m_styleArg is the style exactly as the caller gave it, possibly null, so the children settle
    // on their style from the same argument as the sheet.
    m_cardSwap = new ContentSwap(m_card, QPointF(PlanMotion::kCardTravel, 0), PlanMotion::cardChange(), m_styleArg);

    // The action grid: four columns; the buttons' own insets make the 8-point gaps.
    layout->addSpacing(12 - 3);
    m_grid->setObjectName(QStringLiteral("planActions"));
    auto* grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    struct Spec {
        const char* key;
        QString label;
        const char* title;
        QString detail;
        bool prominent;
    };
    // The order matters: the connections below and refresh() reach the buttons by index, from 0
    // for Today to 6 for Drop. The key is what the shortcut listens to and the label is what the
    // cap shows, so Drop listens to a plain hyphen but shows a true minus sign.
    const QList<Spec> specs {
        { "T", QStringLiteral("T"), "Today", QStringLiteral("to today\u2019s Daily"), true },
        { "M", QStringLiteral("M"), "Tomorrow", QString(), false },
        { "W", QStringLiteral("W"), "Next week", QString(), false },
        { "D", QStringLiteral("D"), "Pick date", QStringLiteral("\u2026"), false },
        { "U", QStringLiteral("U"), "Undate", QStringLiteral("back to Inbox"), false },
        { "X", QStringLiteral("X"), "Done", QStringLiteral("complete"), false },
        { "-", QStringLiteral("\u2212"), "Drop", QStringLiteral("cancel [-]"), false },
    };
    for (int i = 0; i < specs.size(); ++i) {
        const Spec& spec = specs[i];
        auto* button = new PlanActionButton(QString::fromLatin1(spec.key), spec.label, QString::fromLatin1(spec.title),
            spec.detail, spec.prominent, nullptr, m_styleArg);
        // Titles lose their spaces here, so "Next week" gives "planActionNextweek".
        button->setObjectName(QStringLiteral("planAction") + QString::fromLatin1(spec.title).remove(u' '));
        m_actions.append(button);
        // Four to a row: indexes 0 to 3 fill the first, and Undate, at 4, begins the second.
        grid->addWidget(button, i / 4, i % 4);
    }
    // Equal stretch and a small equal minimum make the columns share the width evenly, whatever
    // the lengths of their titles.
    for (int c = 0; c < 4; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 10);
    }
    // The grid and the date panel share one place; switching between them fades and springs its height.
    m_switch->setObjectName(QStringLiteral("planActionPlace"));
    // refresh() names the page to show as the parent of m_grid or m_panel, so each of them has to
    // sit directly in its page widget.
    auto* gridPage = new QWidget;
    auto* gridPlace = new QVBoxLayout(gridPage);
    gridPlace->setContentsMargins(kSide - 4, 0, kSide - 4, 0);
    gridPlace->addWidget(m_grid);
    m_switch->addPage(gridPage);
    layout->addWidget(m_switch);
    // The sheet's height is fixed, so it has to be fitted again at each step while the place
    // changes its own.
    connect(m_switch, &SwitchPlace::heightMoved, this, &PlanReviewSheet::fitHeight);
    connect(
        m_actions[0], &QAbstractButton::clicked, this, [this] { applyAction(PlanToday::Action::forward(today())); });
    // today() is asked at the click and not stored, so a sheet left open past midnight forwards to
    // the right day.
    connect(m_actions[1], &QAbstractButton::clicked, this,
        [this] { applyAction(PlanToday::Action::forward(today().addDays(1))); });
    connect(m_actions[2], &QAbstractButton::clicked, this,
        [this] { applyAction(PlanToday::Action::forward(PlanToday::nextWeek(today()))); });
    // D changes nothing in the review yet; the action follows from Set, with the day in m_picked.
    connect(m_actions[3], &QAbstractButton::clicked, this, &PlanReviewSheet::openDatePanel);
    connect(m_actions[4], &QAbstractButton::clicked, this, [this] { applyAction(PlanToday::Action::undate()); });
    connect(m_actions[5], &QAbstractButton::clicked, this, [this] { applyAction(PlanToday::Action::done()); });
    connect(m_actions[6], &QAbstractButton::clicked, this, [this] { applyAction(PlanToday::Action::drop()); });

    // The date panel, in the grid's place while a day is picked.
    m_panel->setObjectName(QStringLiteral("planDatePanel"));
    auto* panelRow = new QHBoxLayout;
    panelRow->setSpacing(16);
    m_calendar->setObjectName(QStringLiteral("planCalendar"));
    m_calendar->setMaximumWidth(260);
    m_calendar->setAccessibleName(QStringLiteral("Forward to"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    m_calendar->setGridVisible(false);
    m_calendar->setFirstDayOfWeek(QLocale().firstDayOfWeek());
    // Typing in the calendar would otherwise open its own date editor.
    m_calendar->setDateEditEnabled(false);
    panelRow->addWidget(m_calendar, 0, Qt::AlignTop);
    auto* explain = new QVBoxLayout;
    explain->setSpacing(8);
    m_panelTitle->setObjectName(QStringLiteral("planPanelTitle"));
    m_panelText->setObjectName(QStringLiteral("planPanelText"));
    m_panelText->setText(
        QStringLiteral("Leaves a [>] line where it is and adds a copy to that day\u2019s daily note."));
    explain->addWidget(m_panelTitle);
    explain->addWidget(m_panelText);
    auto* panelButtons = new QHBoxLayout;
    panelButtons->setSpacing(0);
    panelButtons->addStretch(1);
    m_cancel->setObjectName(QStringLiteral("planCancel"));
    m_set->setObjectName(QStringLiteral("planSet"));
    m_set->setToolTip(QStringLiteral("Set \u00B7 Return"));
    for (AuroraButton* button : { m_cancel, m_set }) {
        button->setFocusPolicy(Qt::NoFocus);
        panelButtons->addWidget(button);
    }
    panelButtons->addStretch(1);
    explain->addLayout(panelButtons);
    explain->addStretch(1);
    panelRow->addLayout(explain, 1);
    m_panel->contentLayout()->addLayout(panelRow);
    auto* panelPage = new QWidget;
    auto* panelPlace = new QVBoxLayout(panelPage);
    panelPlace->setContentsMargins(kSide, 3, kSide, 5); // where the grid's buttons paint
    panelPlace->addWidget(m_panel);
    m_switch->addPage(panelPage);
    // m_picked follows the calendar, so the panel's title and Set speak of the same day.
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
        m_picked = m_calendar->selectedDate();
        updatePanelTitle();
    });
    // Return in the calendar itself (it takes the key before the sheet sees it) sets the day too.
    connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate&) { pressReturn(); });
    // Cancel only switches back to the grid; the review is not touched.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { setPicking(false); });
    // Set does not close the panel. refresh() does, once the review has moved to another index or
    // allows only skipping, so the chosen day stays in view until then.
    connect(m_set, &QAbstractButton::clicked, this, [this] { applyAction(PlanToday::Action::forward(m_picked)); });

    // The message row, under the grid or the panel.
    m_messageRow->setObjectName(QStringLiteral("planMessageRow"));
    auto* message = new QHBoxLayout(m_messageRow);
    message->setContentsMargins(kSide, 12 - 5, kSide - 4, 0);
    message->setSpacing(8);
    m_messageIcon->setFixedSize(16, 16);
    message->addWidget(m_messageIcon, 0, Qt::AlignVCenter);
    m_message->setObjectName(QStringLiteral("planMessage"));
    message->addWidget(m_message, 1, Qt::AlignVCenter);
    message->addSpacing(4);
    m_skip->setObjectName(QStringLiteral("planSkip"));
    m_skip->setFocusPolicy(Qt::NoFocus);
    message->addWidget(m_skip, 0, Qt::AlignVCenter);
    // Stays hidden until showMessage() finds a message in the review.
    m_messageRow->hide();
    layout->addWidget(m_messageRow);
    // Goes straight to the controller; the sheet changes only when planReviewChanged brings
    // refresh().
    connect(m_skip, &QAbstractButton::clicked, &m_plan, &PlanReviewController::skipPlanTask);

    // The footer: Undo at the end.
    layout->addSpacing(18 - 5 - 3);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(kSide, 0, kSide - 4, 0);
    footer->addStretch(1);
    m_undo->setObjectName(QStringLiteral("planUndo"));
    m_undo->setToolTip(QStringLiteral("Undo (Z)"));
    footer->addWidget(m_undo);
    layout->addLayout(footer);
    connect(m_undo, &QAbstractButton::clicked, this, &PlanReviewSheet::undo);
    connect(m_close, &QAbstractButton::clicked, &m_plan, &PlanReviewController::closePlanReview);
}

void PlanReviewSheet::buildFinished()
{
    // refresh() calls this only for a finished review, so dereferencing it below is sound.
    const std::optional<PlanReview>& review = m_plan.planReview();
    const int todayCount = m_state.listReader().currentTaskIndex().todayCount();
    // While the review stays finished, the same summary gets new figures, so its hero does not
    // play its entrance again.
    if (m_allSet) {
        m_allSet->setFigures(*review, todayCount);
    } else {
        // The message row and the buttons share one widget, which becomes part of the summary.
        // Deleting m_allSet therefore deletes them too, and refresh() clears the pointers to them.
        auto* buttons = new QWidget;
        auto* column = new QVBoxLayout(buttons);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_finishedMessageRow = new QWidget;
        m_finishedMessageRow->setObjectName(QStringLiteral("planFinishedMessageRow"));
        auto* message = new QHBoxLayout(m_finishedMessageRow);
        message->setContentsMargins(0, 12, 0, 0);
        message->setSpacing(8);
        m_finishedMessageIcon = new QLabel;
        m_finishedMessageIcon->setFixedSize(16, 16);
        message->addWidget(m_finishedMessageIcon, 0, Qt::AlignVCenter);
        m_finishedMessage = plainLabel(FontToken::smallText, true);
        m_finishedMessage->setObjectName(QStringLiteral("planFinishedMessage"));
        message->addWidget(m_finishedMessage, 1, Qt::AlignVCenter);
        message->addSpacing(4);
        StyleState* ownStyle = m_styleArg;
        m_finishedSkip = new AuroraButton(QStringLiteral("Skip"), false, false, nullptr, ownStyle);
        m_finishedSkip->setFocusPolicy(Qt::NoFocus);
        message->addWidget(m_finishedSkip, 0, Qt::AlignVCenter);
        connect(m_finishedSkip, &QAbstractButton::clicked, &m_plan, &PlanReviewController::skipPlanTask);
        column->addWidget(m_finishedMessageRow);
        column->addSpacing(12);
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addStretch(1);
        m_finishedUndo = new PlanActionButton(
            QStringLiteral("Z"), QStringLiteral("Z"), QStringLiteral("Undo last"), QString(), false, nullptr, ownStyle);
        m_finishedUndo->setObjectName(QStringLiteral("planFinishedUndo"));
        m_finishedUndo->setToolTip(QStringLiteral("Undo last (Z)"));
        connect(m_finishedUndo, &QAbstractButton::clicked, this, &PlanReviewSheet::undo);
        row->addWidget(m_finishedUndo, 0, Qt::AlignVCenter);
        m_showToday = new AuroraButton(QStringLiteral("Show Today"), true, true, nullptr, ownStyle);
        m_showToday->setObjectName(QStringLiteral("planShowToday"));
        m_showToday->setFocusPolicy(Qt::NoFocus);
        // The button is made long after the sheet's first styling, so it takes the current accent
        // here; styleChanged() renews it later.
        m_showToday->setAccent(style().accent());
        connect(m_showToday, &QAbstractButton::clicked, this, [this] {
            m_plan.closePlanReview();
            m_state.navigation().selectList(TaskList::today().id());
        });
        row->addWidget(m_showToday, 0, Qt::AlignVCenter);
        row->addStretch(1);
        column->addLayout(row);
        // Four columns put the four counts in a single row.
        m_allSet = new PlanAllSet(*review, todayCount, 4, makeFont(FontToken::lead), buttons, nullptr, ownStyle);
        m_finishedLayout->addWidget(m_allSet);
    }
    // Done for a kept summary as well as a new one, since the message and the chance to undo can
    // change while it is shown.
    showMessage(m_finishedMessageRow, m_finishedMessage, m_finishedSkip);
    m_finishedUndo->setEnabled(!undoDisabled());
}

QDate PlanReviewSheet::today() const
{
    return m_clock.today();
}

PlanActionButton* PlanReviewSheet::actionButton(const QString& key) const
{
    // Searches the seven actions by their key as given, such as "T" or "-". The Undo buttons are
    // not in this list, and an unknown key gives null.
    for (PlanActionButton* button : m_actions) {
        if (button->key() == key)
            return button;
    }
    return nullptr;
}

void PlanReviewSheet::refresh()
{
    const std::optional<PlanReview>& review = m_plan.planReview();
    // The branches below rely on this: Card and Finished both mean that review holds a value.
    const Content content = !review ? Content::Nothing : review->isFinished() ? Content::Finished : Content::Card;

    // The date panel closes when the card changes and when only skipping is left.
    const std::optional<int> index = review ? std::optional<int>(review->index) : std::nullopt;
    const bool onlySkip = review && review->isOnlySkipAllowed;
    // With the panel open at index 3, a move to 4 closes it, while another refresh at 3 leaves it
    // open. The flag is set directly because setPicking() would call refresh() again from inside
    // itself.
    if (m_picking && (index != m_lastIndex || (onlySkip && !m_lastOnlySkip)))
        m_picking = false;
    // Kept for the next call, so both are written only after the comparison above.
    m_lastIndex = index;
    m_lastOnlySkip = onlySkip;

    // Another card (keyed on its place in the queue) replaces the one on screen with a transition.
    const bool cardChanged = m_content == Content::Card && content == Content::Card && m_cardPage->isVisible()
        && m_shownCard != review->index;
    // The test above needed the previous index, so it is replaced only now; m_content keeps its
    // old value until further down for the same reason.
    m_shownCard = content == Content::Card ? std::optional<int>(review->index) : std::nullopt;
    // begin() runs while m_card still holds the old task; the new text is set further down.
    // Leaving the card page ends a transition that may still be running.
    if (cardChanged)
        m_cardSwap->begin();
    else if (content != Content::Card)
        m_cardSwap->finish();

    if (content != Content::Finished && m_allSet) {
        // A summary is made afresh each time the review reaches its end.
        delete m_allSet;
        // The widgets behind these pointers went with the summary. styleChanged() and
        // pressReturn() test them for null, so none may be left dangling.
        m_allSet = nullptr;
        m_finishedMessageRow = nullptr;
        m_finishedMessageIcon = nullptr;
        m_finishedMessage = nullptr;
        m_finishedSkip = nullptr;
        m_finishedUndo = nullptr;
        m_showToday = nullptr;
    }
    m_content = content;
    // One page at a time is visible. A hidden page also silences the key shortcuts of its buttons.
    m_cardPage->setVisible(content == Content::Card);
    m_finishedPage->setVisible(content == Content::Finished);
    m_empty->setVisible(content == Content::Nothing);

    if (content == Content::Finished) {
        buildFinished();
    } else if (content == Content::Card) {
        // Content::Card means the review is not finished, which is what allows current() to be
        // dereferenced without a test.
        const TaskItem& task = *review->current();
        // The clock is read once for the whole card, so the chips and the days on the buttons
        // agree even around midnight.
        const QDate day = today();
        m_counter->setText(PlanTodayTexts::cardCounter(review->index, int(review->queue.size())));
        m_taskText->setText(task.text);
        QString path = fileNameOf(task.sourceFile);
        // A path within the vault says more than the bare file name, which stays when no vault is
        // selected or no relative path results.
        if (const std::optional<Vault> vault = m_state.selectedVault()) {
            if (const auto relative = VaultPath::fromUrl(vault->path).relativePath(task.sourceFile))
                path = *relative;
        }
        m_meta->setContent(
            path, PlanCardInfo::chips(task, day, [day](const QDate& date) { return planDayLabel(date, day); }));

        // Indexes 1 and 2 are Tomorrow and Next week. Their days move with the clock, so they are
        // written at each refresh: on Thu, Dec 18 Tomorrow reads "Fri, Dec 19" in English (US).
        m_actions[1]->setDetail(planDayLabel(day.addDays(1)));
        m_actions[2]->setDetail(planDayLabel(PlanToday::nextWeek(day)));
        // Disabling the grid and the panel also disables the buttons in them and their keys, so
        // the sheet starts no second action while a step is running.
        const bool usable = !review->isBusy && !review->isOnlySkipAllowed;
        m_grid->setEnabled(usable);
        m_panel->setEnabled(usable);
        m_switch->setCurrentPage(m_picking ? m_panel->parentWidget() : m_grid->parentWidget());
        showMessage(m_messageRow, m_message, m_skip);
        m_undo->setEnabled(!undoDisabled());
    }
    // Outside the branches, so that Ctrl+Z also works on the summary and is off when there is no
    // review.
    m_commandZ->setEnabled(!undoDisabled());
    // Comes last, because the visible page and its texts decide the height.
    fitHeight();
}

void PlanReviewSheet::showMessage(QWidget* row, QLabel* label, AuroraButton* skip)
{
    const std::optional<PlanReview>& review = m_plan.planReview();
    // Used for the card and for the summary, each with its own row. Skip depends on canSkip alone,
    // but as it sits inside the row it can be seen only along with a message.
    const bool shown = review && review->message.has_value();
    row->setVisible(shown);
    label->setText(shown ? *review->message : QString());
    skip->setVisible(review && review->canSkip);
}

bool PlanReviewSheet::undoDisabled() const
{
    const std::optional<PlanReview>& review = m_plan.planReview();
    // There is nothing to take back without a review or a history, and a running step must end
    // first. Picking a day blocks undo as well, or Z would change the review behind the open
    // panel.
    if (!review || review->history.isEmpty() || review->isBusy)
        return true;
    return m_picking;
}

void PlanReviewSheet::applyAction(const PlanToday::Action& action)
{
    // The direct actions of the grid and the panel's Set meet here. Nothing on screen is updated
    // on the spot; that is left to refresh(), on the controller's signal.
    m_plan.applyPlanAction(action);
}

void PlanReviewSheet::openDatePanel()
{
    const std::optional<PlanReview>& review = m_plan.planReview();
    // Tests again what disables the grid, and also an absent or finished review, so the panel
    // cannot open without a card to act on.
    if (!review || review->isFinished() || review->isBusy || review->isOnlySkipAllowed)
        return;
    const QDate day = today();
    // Starts two days ahead, past the days that T and M cover: on the 18th it offers the 20th.
    m_picked = day.addDays(2);
    // Set at each opening, since today may have moved on; it keeps earlier days from being chosen.
    m_calendar->setMinimumDate(day);
    m_calendar->setSelectedDate(m_picked);
    setPicking(true);
}

void PlanReviewSheet::setPicking(bool picking)
{
    // Without a change there is no refresh and the focus stays where it is.
    if (m_picking == picking)
        return;
    m_picking = picking;
    // The calendar sends no selectionChanged when it already had this day, so the title is written
    // here as well.
    updatePanelTitle();
    // refresh() reads m_picking to choose the page and to switch undo off or on, so the flag has
    // to be set before it.
    refresh();
    // The calendar needs the focus for its arrow keys. Afterwards the sheet takes it back, as the
    // calendar's page is no longer the current one.
    if (picking)
        m_calendar->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void PlanReviewSheet::updatePanelTitle()
{
    m_panelTitle->setText(QStringLiteral("Forward to ")
        + PlanCardInfo::relativeDay(m_picked, today(), [](const QDate& date) { return planDayLabel(date); }));
}

void PlanReviewSheet::pressEscape()
{
    switch (m_content) {
    case Content::Card:
        // Escape goes back one layer at a time: the first press closes the panel, and only the
        // next one closes the review.
        if (m_picking) {
            // While the panel is disabled, as during a running step, the key does nothing at all
            // and does not fall through to closing the review.
            if (m_panel->isEnabled())
                setPicking(false);
            return;
        }
        m_plan.closePlanReview();
        return;
    case Content::Finished:
    case Content::Nothing:
        // No control of the summary takes Escape; the sheet closes as its window's close button would.
        m_plan.closePlanReview();
        return;
    }
}

void PlanReviewSheet::pressReturn()
{
    switch (m_content) {
    case Content::Card:
        // On a card Return acts only in the date panel. The grid has no default action, so a stray
        // Return cannot move a task.
        if (m_picking && m_panel->isEnabled())
            m_set->click();
        return;
    case Content::Finished:
        // The button exists only as long as a summary does.
        if (m_showToday)
            m_showToday->click();
        return;
    case Content::Nothing:
        return;
    }
}

void PlanReviewSheet::undo()
{
    // The Undo buttons and Ctrl+Z meet here; the test holds even for a call that does not come
    // through a control.
    if (undoDisabled())
        return;
    m_plan.undoLastPlanStep();
}

void PlanReviewSheet::fitHeight()
{
    // Every nested layout keeps its measured height for a width until it is invalidated.
    for (QLayout* nested : findChildren<QLayout*>())
        nested->invalidate();
    // Without a review there is no page to measure, and the height of 0 becomes 1 below.
    QWidget* page = m_content == Content::Card ? m_cardPage : m_content == Content::Finished ? m_finishedPage : nullptr;
    int height = 0;
    if (page) {
        page->updateGeometry();
        // Wrapped texts make a page's height depend on its width, so it is measured at the sheet's
        // real width; sizeHint() serves a page without such content.
        height = page->hasHeightForWidth() ? page->heightForWidth(kWidth) : page->sizeHint().height();
    }
    setFixedHeight(std::max(height, 1));
}

void PlanReviewSheet::styleChanged()
{
    const StyleState& s = style();
    const QColor ink = s.color(ColorToken::ink());
    const QColor secondary = s.color(ColorToken::inkSecondary());
    setTextColor(m_title, ink);
    setTextColor(m_counter, secondary);
    setTextColor(m_panelTitle, ink);
    setTextColor(m_panelText, secondary);
    setTextColor(m_message, ink);
    // The summary's widgets exist only while a review is finished, so each is tested before use.
    if (m_finishedMessage)
        setTextColor(m_finishedMessage, ink);
    // The icon's colour is part of its pixmap, so a new style needs a new one, made for the
    // screen's pixel ratio.
    const QPixmap warning = Icons::icon(QStringLiteral("exclamationmark.triangle.fill"), s.color(SystemColor::yellow()))
                                .pixmap(QSize(14, 14), devicePixelRatioF());
    m_messageIcon->setPixmap(warning);
    if (m_finishedMessageIcon)
        m_finishedMessageIcon->setPixmap(warning);
    for (AuroraButton* button : { m_close, m_set, m_cancel, m_skip })
        button->setAccent(s.accent());
    if (m_showToday)
        m_showToday->setAccent(s.accent());

    // The calendar in the sheet's colours: the accent marks the chosen day and the month bar.
    QPalette palette = m_calendar->palette();
    // Transparent grounds let the panel's own fill show through the calendar.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::AlternateBase, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::ButtonText, ink);
    palette.setColor(QPalette::Button, s.color(ColorToken::quietFill()));
    palette.setColor(QPalette::Highlight, s.accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // The calendar draws the days of neighbouring months in the disabled text colour, which sets
    // them apart from the shown month.
    palette.setColor(QPalette::Disabled, QPalette::Text, s.color(ColorToken::muted()));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, s.color(ColorToken::muted()));
    m_calendar->setPalette(palette);
    // The month bar's arrows in the app's own symbols, and no menu arrow after the month's name.
    if (auto* previous = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        previous->setIcon(Icons::icon(QStringLiteral("chevron.left"), Qt::white));
    // These are names Qt gives the calendar's inner buttons, not public interface. Each lookup is
    // therefore tested, and a button that is not found keeps its own look.
    if (auto* next = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(Icons::icon(QStringLiteral("chevron.right"), Qt::white));
    if (auto* month = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton")))
        month->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    // Qt shows weekends in red unless told otherwise; this gives them the ink of the other days.
    QTextCharFormat days;
    days.setForeground(ink);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, days);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, days);
    QTextCharFormat header;
    header.setForeground(secondary);
    header.setFontWeight(QFont::DemiBold);
    m_calendar->setHeaderTextFormat(header);
}

void PlanReviewSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintAuroraBackground(p, QRectF(rect()), style().accent(), appearance());
}

} // namespace zembra
