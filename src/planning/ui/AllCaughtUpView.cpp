/*
 * Shows the "All caught up." card in place of a list's empty view and decides when it appears.
 * There are two hosts: AllCaughtUpOr is a widget that swaps card and empty view by itself, while
 * allCaughtUpContent returns a function that hands out the card on request. Both get the day from
 * Moments::memoDay, ask InsightTexts::showsAllCaughtUp, and pass new days to a live card through
 * setDay. The card's entrance starts in showEvent and runs through m_appear and applyProgress to
 * AppearEffect, which fades and scales the whole widget.
 */
#include "planning/ui/AllCaughtUpView.h"

#include "app/style/Theme.h"
#include "planning/InsightTexts.h"
#include "planning/ui/RecapView.h"
#include "state/AppState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace zembra {

namespace {

const QString kArt = QStringLiteral("MomentAllCaughtUp");

} // namespace

// --- AppearEffect ---

AppearEffect::AppearEffect(QObject* parent)
    : QGraphicsEffect(parent)
{
}

void AppearEffect::setProgress(qreal progress)
{
    // Stored as given, even outside 0 to 1; draw does the clamping.
    m_progress = progress;
    update();
}

void AppearEffect::draw(QPainter* painter)
{
    if (m_progress >= 1) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;
    // The size in logical units, to match the offset: on a screen with a pixel ratio of 2, a
    // pixmap 940 pixels wide counts as 470.
    const QSizeF size = pixmap.deviceIndependentSize();
    const QPointF centre = QPointF(offset) + QPointF(size.width() / 2, size.height() / 2);
    // Grows from 97 percent to full size: a progress of 0.5 gives 0.985.
    const qreal scale = 0.97 + 0.03 * std::clamp<qreal>(m_progress, 0, 1);
    painter->save();
    // Multiplied with the painter's own opacity, so a fade already set on it is kept.
    painter->setOpacity(painter->opacity() * std::clamp<qreal>(m_progress, 0, 1));
    // Moving the origin to the centre and back makes the card grow around its middle and not from
    // its top left corner.
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

// --- AllCaughtUpView ---

AllCaughtUpView::AllCaughtUpView(
    AppState& state, const Moments::Day& day, Qt::DayOfWeek firstDayOfWeek, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_state(state)
    , m_firstDayOfWeek(firstDayOfWeek)
    , m_day(day)
    , m_appear(0, this, style)
    , m_effect(new AppearEffect(this))
    , m_content(new QWidget)
    , m_summary(new QLabel)
    , m_statsRow(new QHBoxLayout)
    , m_button(new AuroraButton(QStringLiteral("See your week"), true, true, nullptr, style))
{
    setObjectName(QStringLiteral("allCaughtUp"));
    QWidget* content = m_content;
    content->setFixedWidth(470);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(6);
    m_summary->setObjectName(QStringLiteral("caughtUpSummary"));
    // Plain text, so a character such as "<" in the sentence is shown and not read as markup.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_summary->setAlignment(Qt::AlignHCenter);
    m_summary->setFont(makeFont(FontToken::lead));
    column->addWidget(m_summary);
    column->addSpacing(18);
    m_statsRow->setSpacing(12);
    m_statsRow->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_statsRow);
    column->addSpacing(18);
    m_button->setObjectName(QStringLiteral("seeYourWeek"));
    column->addWidget(m_button, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    auto* hero = new AuroraHero(
        themedAssetName(kArt, this->style().theme()), QStringLiteral("All caught up."), content, nullptr, style);
    // May be null when the hero has no such child, which is why styleChanged tests it.
    m_art = hero->findChild<ArtView*>();
    layout->addWidget(hero);
    layout->addStretch(1);

    setGraphicsEffect(m_effect);
    connect(&m_appear, &MotionValue::valueChanged, this, &AllCaughtUpView::applyProgress);
    connect(m_button, &QAbstractButton::clicked, this, &AllCaughtUpView::showRecap);
    // Hands the starting value 0 to the effect before the first paint, so the card begins
    // transparent.
    applyProgress();
    // m_day already equals day here, but the stats are still empty, so setDay fills the card all
    // the same.
    setDay(day);
    styleChanged();
}

void AllCaughtUpView::setDay(const Moments::Day& day)
{
    // No stats yet means the card was never filled; only after that may an equal day be skipped.
    const bool first = m_stats.isEmpty();
    if (!first && day == m_day)
        return;
    m_day = day;
    const QString sentence = InsightTexts::summarySentence(day);
    m_summary->setText(InsightTexts::withWholeWordsInQuotes(sentence));
    // Screen readers get the sentence as it was before the line-break treatment of the visible
    // text.
    m_summary->setAccessibleName(sentence);
    qDeleteAll(m_stats);
    m_stats.clear();
    // Removes what the row still holds, such as the stretches, which would otherwise pile up with
    // each new day.
    while (QLayoutItem* item = m_statsRow->takeAt(0))
        delete item;
    m_statsRow->addStretch(1);
    for (const InsightTexts::Stat& stat : InsightTexts::dayStats(day)) {
        auto* view = new Stat(stat.value, stat.label, nullptr, &style());
        m_stats.append(view);
        m_statsRow->addWidget(view);
    }
    m_statsRow->addStretch(1);
    // The content is centred at its own size, so it takes the height its wrapped sentence needs at its width.
    m_content->layout()->activate();
    m_content->setFixedHeight(m_content->layout()->totalHeightForWidth(m_content->width()));
}

void AllCaughtUpView::showRecap()
{
    // While a recap is open, another click brings it forward and opens no second one. This relies
    // on m_recap reading as null once the closed window has been deleted.
    if (m_recap) {
        m_recap->raise();
        m_recap->activateWindow();
        return;
    }
    m_recap = new RecapView(m_state, m_firstDayOfWeek, window(), &style());
    m_recap->setAttribute(Qt::WA_DeleteOnClose);
    m_recap->open();
}

void AllCaughtUpView::showEvent(QShowEvent* event)
{
    StyledWidget::showEvent(event);
    // The entrance plays on the first show only; hiding and showing the same card again leaves it
    // in place.
    if (m_shown)
        return;
    m_shown = true;
    m_appear.setTarget(1, &MotionToken::snappy());
}

void AllCaughtUpView::applyProgress()
{
    const qreal progress = m_appear.value();
    m_effect->setProgress(progress);
    // Once in place the card draws directly, without the effect's offscreen copy.
    m_effect->setEnabled(progress < 1);
}

void AllCaughtUpView::styleChanged()
{
    // Palette, picture and accent are set as plain values, so each has to be set again when the
    // style changes. The constructor calls this too, for the first values.
    QPalette palette = m_summary->palette();
    palette.setColor(QPalette::WindowText, color(ColorToken::inkSecondary()));
    m_summary->setPalette(palette);
    if (m_art)
        m_art->setImageName(themedAssetName(kArt, style().theme()));
    m_button->setAccent(style().accent());
}

// --- AllCaughtUpOr ---

AllCaughtUpOr::AllCaughtUpOr(AppState& state, const TaskList& list, QWidget* empty, Qt::DayOfWeek firstDayOfWeek,
    QWidget* parent, StyleState* style)
    : QWidget(parent)
    , m_state(state)
    , m_list(list)
    , m_firstDayOfWeek(firstDayOfWeek)
    , m_style(style)
    , m_stack(new QStackedLayout(this))
    , m_empty(empty ? empty : new QWidget)
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_empty);
    // Gathers bursts: signals that arrive in the same turn of the event loop restart one timer and
    // lead to a single refresh.
    m_refreshSoon.setSingleShot(true);
    m_refreshSoon.setInterval(0);
    connect(&m_refreshSoon, &QTimer::timeout, this, &AllCaughtUpOr::refresh);
    for (auto signal :
        { &ListReader::searchQueryChanged, &ListReader::tagFilterChanged, &ListReader::indexInputsChanged })
        connect(&m_state.listReader(), signal, &m_refreshSoon, qOverload<>(&QTimer::start));
    connect(&m_state, &AppState::tasksByFileChanged, &m_refreshSoon, qOverload<>(&QTimer::start));
    // Runs at once, so the right view is chosen before the widget is first shown.
    refresh();
}

bool AllCaughtUpOr::showsCard() const
{
    return m_card && m_stack->currentWidget() == m_card;
}

void AllCaughtUpOr::refresh()
{
    // A refresh still waiting would only repeat this one.
    m_refreshSoon.stop();
    // Only Today can show the card, so other lists never walk the done tasks.
    const Moments::Day day
        = m_list.kind() == TaskList::Today ? Moments::memoDay(m_state, m_firstDayOfWeek) : Moments::Day {};
    if (InsightTexts::showsAllCaughtUp(
            m_list.id(), m_state.listReader().searchQuery(), m_state.listReader().tagFilter(), day)) {
        if (!m_card) {
            m_card = new AllCaughtUpView(m_state, day, m_firstDayOfWeek, nullptr, m_style);
            m_stack->addWidget(m_card);
        } else {
            m_card->setDay(day);
        }
        m_stack->setCurrentWidget(m_card);
    } else {
        // A card shown again later starts hidden and appears anew.
        m_stack->setCurrentWidget(m_empty);
        if (m_card) {
            // The card leaves the stack now but is deleted later by the event loop. Clearing
            // m_card below makes the next refresh build a new card and not reuse the one on its
            // way out.
            m_stack->removeWidget(m_card);
            m_card->deleteLater();
        }
        m_card = nullptr;
    }
}

std::function<QWidget*(const TaskList& list)> allCaughtUpContent(
    AppState& state, Qt::DayOfWeek firstDayOfWeek, StyleState* style)
{
    // The function remembers its last card through a guarded pointer: once the card's owner
    // deletes it, the pointer is null and the next call builds another. The app state is captured
    // by reference and must outlive the function.
    return [&state, firstDayOfWeek, style = QPointer<StyleState>(style), card = QPointer<AllCaughtUpView>()](
               const TaskList& list) mutable -> QWidget* {
        const Moments::Day day
            = list.kind() == TaskList::Today ? Moments::memoDay(state, firstDayOfWeek) : Moments::Day {};
        if (!InsightTexts::showsAllCaughtUp(
                list.id(), state.listReader().searchQuery(), state.listReader().tagFilter(), day))
            return nullptr;
        if (card)
            card->setDay(day);
        else
            card = new AllCaughtUpView(state, day, firstDayOfWeek, nullptr, style);
        // A new card has no parent, so the caller has to place it in a widget tree that owns it.
        return card;
    };
}

} // namespace zembra
