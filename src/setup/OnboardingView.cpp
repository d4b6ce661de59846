/*
 * Shows the first-run flow as one page of widgets at a time and sends clicks and typing to
 * OnboardingFlow, which decides what happens. A step change throws the page away and builds the
 * next in rebuild(), while other changes go to refresh(), which updates the present page in place,
 * except for the vault badge, which needs a new page. The two share m_live, the set of widgets
 * that can change: it is emptied before each build, filled by the page's builder and checked for
 * presence in refresh(). The flow starts when the view is first shown, not when it is constructed.
 */
#include "setup/OnboardingView.h"

#include "app/style/Theme.h"
#include "setup/RunsLabel.h"
#include "setup/StepDots.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace zembra {

using namespace onboarding;
using Step = OnboardingFlow::Step;

namespace {

// What a field's ring and a frosted card's shadow keep around the box they draw.
constexpr int kBoxInset = 12;

// Pixel sizes are whole numbers, so a fractional size is rounded: 12.5 becomes 13.
QFont monoFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(size));
    font.setWeight(weight);
    return font;
}

// The tracking is an absolute distance in pixels, not a share of the font size; a negative value
// such as -0.3 draws the letters closer together.
QFont trackedFont(const FontSpec& spec, qreal tracking)
{
    QFont font = makeFont(spec);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// One tile of the location step.
QWidget* makeTile(const ChoiceTile& tile, AuroraButton* action, StyleState& style)
{
    // Only the hero tile gets the accent as its tint; the others pass none.
    auto* card = new FrostedCard(tile.hero ? std::optional<QColor>(style.accent()) : std::nullopt, nullptr, &style);
    card->setObjectName(QStringLiteral("tile"));
    QVBoxLayout* layout = card->contentLayout();
    // The card is drawn inside room for its shadow; the padding comes on top of that.
    layout->setContentsMargins(12 + 14, 8 + 14, 12 + 14, 16 + 14);
    layout->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 8);
    auto* art = new ArtView(tile.art, 56, nullptr, &style);
    art->setObjectName(QStringLiteral("tileArt"));
    top->addWidget(art, 0, Qt::AlignTop);
    top->addStretch(1);
    // The pill exists only if there is a badge when the tile is made, so a badge that turns up
    // later needs a new page; refresh() sees to that.
    if (tile.badge) {
        auto* pill = new Pill(*tile.badge, style.ink(Ink::Violet), std::nullopt, nullptr, &style);
        pill->setObjectName(QStringLiteral("tileBadge"));
        pill->setAccessibleName(*tile.badge);
        top->addWidget(pill, 0, Qt::AlignTop);
    }
    layout->addLayout(top);
    auto* title = new QLabel(tile.title);
    // QLabel guesses between plain and rich text by default; setting the format keeps characters
    // such as "<" as they are.
    title->setTextFormat(Qt::PlainText);
    title->setFont(makeFont(FontToken::strongLabel));
    setTextColor(title, style.color(ColorToken::ink()));
    layout->addWidget(title);
    auto* detail = new QLabel(tile.detail);
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    detail->setFont(makeFont(FontToken::caption));
    detail->setContentsMargins(0, 3, 0, 0);
    setTextColor(detail, style.color(ColorToken::inkSecondary()));
    layout->addWidget(detail);
    layout->addSpacing(12);
    // Takes up the spare height above the button, so that the button stays at the bottom of the
    // card when the detail text is short.
    layout->addStretch(1);
    layout->addWidget(action, 0, Qt::AlignLeft);
    return card;
}

} // namespace

// The flow is a child of the view and ends with it. The theme and appearance are noted here
// because the first page is built from them and styleChanged() compares against them.
// `this->style()` is spelled out since the parameter hides the method of that name.
OnboardingView::OnboardingView(
    OnboardingFlow::Services services, std::function<void()> onFinish, QWidget* parent, StyleState* style)
    : AuroraBackground(parent, style)
    , m_flow(new OnboardingFlow(std::move(services), std::move(onFinish), this))
    , m_builtTheme(this->style().theme())
    , m_builtAppearance(this->style().appearance())
{
    setObjectName(QStringLiteral("onboarding"));
    // The view itself must be able to hold the focus: on steps without a text field, rebuild()
    // gives it the focus so that Return arrives in keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addSpacing(28); // clear of the title bar's area
    m_pageLayout = new QVBoxLayout;
    m_pageLayout->setContentsMargins(40, 8, 40, 22);
    outer->addLayout(m_pageLayout, 1);

    connect(m_flow, &OnboardingFlow::stepChanged, this, &OnboardingView::rebuild);
    connect(m_flow, &OnboardingFlow::changed, this, &OnboardingView::refresh);
    // The first page needs a direct call, as no step change announces the step the flow begins
    // with.
    rebuild();
}

void OnboardingView::showEvent(QShowEvent* event)
{
    AuroraBackground::showEvent(event);
    // Show events come again whenever the view is hidden and shown, but the flow may start only
    // once. The flag is set before the call, so a show event arriving during start() does not
    // start it twice.
    if (!m_started) {
        m_started = true;
        m_flow->start();
    }
}

void OnboardingView::styleChanged()
{
    // A new theme swaps the themed art and the accent of every piece; the page is made again.
    if (style().theme() != m_builtTheme || style().appearance() != m_builtAppearance) {
        // Noted before the rebuild, so that a nested style change finds nothing left to do. Text
        // typed in the first-task step survives the new page because its builder reads it back
        // from the flow.
        m_builtTheme = style().theme();
        m_builtAppearance = style().appearance();
        rebuild();
    }
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // In the first-task step Return belongs to the field.
        if (m_flow->step() != Step::FirstTask)
            m_flow->pressReturn();
        // Accepted even in the first-task step, where nothing is done here, so that the key does
        // not travel on to a parent widget.
        event->accept();
        return;
    }
    AuroraBackground::keyPressEvent(event);
}

AuroraButton* OnboardingView::button(const QString& name, const QString& title, bool prominent, bool large)
{
    auto* b = new AuroraButton(title, prominent, large, nullptr, &style());
    b->setObjectName(name);
    b->setAccessibleName(title);
    b->setAccent(style().accent());
    // Buttons take the focus by Tab but not by click, so a click leaves it with the view or the
    // text field.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Makes a label without a parent; the layout it is added to takes it over. User text such as the
// folder's name passes through here, which is why the plain format matters: a folder called
// "<b>x</b>" is shown letter for letter.
QLabel* OnboardingView::label(const QString& name, const QString& text, const FontSpec& font, const DynamicColor& color)
{
    auto* l = new QLabel(text);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(makeFont(font));
    setTextColor(l, style().color(color));
    return l;
}

// Styles a subtitle that the caller has made and puts it under the title. The caller owns the
// words: fixed ones are set before the call, while the found step keeps the label in m_live and
// lets refresh() fill it.
QWidget* OnboardingView::stepHeader(const QString& title, RunsLabel* subtitle)
{
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 10, 0, 18);
    layout->setSpacing(4);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(trackedFont(FontToken::displayTitle, -0.3));
    setTextColor(titleLabel, style().color(ColorToken::ink()));
    layout->addWidget(titleLabel);
    subtitle->setObjectName(QStringLiteral("stepSubtitle"));
    subtitle->setBaseFont(makeFont(FontToken::bodyText));
    subtitle->setMonoFont(monoFont(12.5));
    subtitle->setColor(style().color(ColorToken::inkSecondary()));
    subtitle->setExtraLineSpacing(3);
    layout->addWidget(subtitle);
    return header;
}

// Places the dots at the left and the buttons at the right, in the order given. `step` counts from
// zero, as the Step values do, and must match the page being built.
QWidget* OnboardingView::bottomBar(int step, const QList<QWidget*>& buttons)
{
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 18, 0, 0);
    m_dots = new StepDots(step, nullptr, &style());
    m_dots->setObjectName(QStringLiteral("stepDots"));
    layout->addWidget(m_dots, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* group = new QHBoxLayout;
    group->setSpacing(8);
    for (QWidget* b : buttons)
        group->addWidget(b);
    layout->addLayout(group);
    return bar;
}

void OnboardingView::rebuild()
{
    // This often runs inside the click handler of a button on the old page, so deleting that page
    // at once would destroy the sender during its own signal. Hiding it takes it off the screen
    // and out of the layout's reckoning right away; the deletion waits for the event loop.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    // Must come before the builders. Otherwise refresh() would go on writing to widgets of the old
    // page, and a second found page would append its figures to the first three, giving six and
    // failing the check for exactly three.
    m_live = Live {};
    // Every step needs a case here: without one, m_page would still point at the old page that is
    // waiting to be deleted.
    switch (m_flow->step()) {
    case Step::Welcome:
        m_page = buildWelcome();
        break;
    case Step::Location:
        m_page = buildLocation();
        break;
    case Step::Found:
        m_page = buildFound();
        break;
    case Step::FirstTask:
        m_page = buildFirstTask();
        break;
    case Step::AllSet:
        m_page = buildAllSet();
        break;
    }
    m_page->setObjectName(QStringLiteral("page"));
    m_pageLayout->addWidget(m_page, 1);
    m_page->show();
    // The builders leave the changing labels empty, and this call fills them. It cannot loop back
    // on the location step, because the builder has just recorded the badge for the current count.
    refresh();
    if (m_flow->step() == Step::FirstTask && m_live.field) {
        // One turn later, when the field is on screen.
        QPointer<QLineEdit> field = m_live.field;
        // Another rebuild may delete the field before the timer fires. The guarded pointer covers
        // that case, and passing `this` as context drops the call if the view itself is gone.
        QTimer::singleShot(0, this, [field] {
            if (field)
                field->setFocus();
        });
    } else {
        // Takes the focus away from the old page, so that Return reaches keyPressEvent() on the
        // new one.
        setFocus();
    }
}

// A page of the hero steps: the art and title over `content`, the step dots at the bottom.
QWidget* OnboardingView::heroPage(const QString& art, const QString& title, QWidget* content, int step)
{
    // `art` is the base name; the variant for the current theme is looked up here, so callers must
    // not pass a name that is already themed. The stretch between hero and dots keeps the dots at
    // the bottom whatever the content's height.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* hero = new AuroraHero(themedAssetName(art, style().theme()), title, content, nullptr, &style());
    hero->setObjectName(QStringLiteral("hero"));
    layout->addWidget(hero);
    layout->addStretch(1);
    m_dots = new StepDots(step, nullptr, &style());
    m_dots->setObjectName(QStringLiteral("stepDots"));
    layout->addWidget(m_dots, 0, Qt::AlignHCenter);
    return page;
}

// Everything on this page is fixed, so nothing goes into m_live and refresh() has nothing to
// update here.
QWidget* OnboardingView::buildWelcome()
{
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 6, 0, 0);
    contentLayout->setSpacing(0);
    QLabel* text = label(QStringLiteral("welcomeText"), welcomeText(), FontToken::lead, ColorToken::inkSecondary());
    text->setAlignment(Qt::AlignHCenter);
    contentLayout->addWidget(text, 0, Qt::AlignHCenter);
    contentLayout->addSpacing(18);
    AuroraButton* start = button(QStringLiteral("getStarted"), QStringLiteral("Get Started"), true, true);
    connect(start, &QAbstractButton::clicked, m_flow, &OnboardingFlow::getStarted);
    contentLayout->addWidget(start, 0, Qt::AlignHCenter);
    return heroPage(QStringLiteral("FirstRunWelcome"), QStringLiteral("Zembra"), content, 0);
}

QWidget* OnboardingView::buildLocation()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* subtitle = new RunsLabel;
    subtitle->setRuns({ { QStringLiteral("Pick one. You can add more folders later."), TextRun::Kind::Plain } });
    layout->addWidget(stepHeader(QStringLiteral("Where do your tasks live?"), subtitle));

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    const QList<ChoiceTile> tiles = locationTiles(style().theme(), m_flow->obsidianVaultCount());
    // Remembers the badge as drawn, which refresh() compares with the current one. The index
    // relies on the Obsidian tile being third in locationTiles().
    m_live.badge = tiles.at(2).badge;
    for (const ChoiceTile& tile : tiles) {
        QString name;
        switch (tile.action) {
        case ChoiceTile::Action::StartFresh:
            name = QStringLiteral("startFresh");
            break;
        case ChoiceTile::Action::ChooseFolder:
            name = QStringLiteral("chooseFolder");
            break;
        case ChoiceTile::Action::ObsidianAccess:
            name = QStringLiteral("obsidianAccess");
            break;
        }
        AuroraButton* action = button(name, tile.button, tile.primary, false);
        // The tile belongs to a list that is gone when this function returns, so the click handler
        // captures a copy of the action and not a reference to the tile.
        const ChoiceTile::Action kind = tile.action;
        connect(action, &QAbstractButton::clicked, m_flow, [this, kind] {
            switch (kind) {
            case ChoiceTile::Action::StartFresh:
                m_flow->startFresh();
                break;
            case ChoiceTile::Action::ChooseFolder:
                m_flow->chooseFolder();
                break;
            case ChoiceTile::Action::ObsidianAccess:
                m_flow->allowObsidianAccess();
                break;
            }
        });
        // The button is wired before it is handed over; makeTile() only places it and knows
        // nothing of the flow.
        QWidget* card = makeTile(tile, action, style());
        row->addWidget(card, 1);
    }
    layout->addLayout(row);
    layout->addStretch(1);
    AuroraButton* back = button(QStringLiteral("back"), QStringLiteral("Back"), false, false);
    connect(back, &QAbstractButton::clicked, m_flow, &OnboardingFlow::backToWelcome);
    layout->addWidget(bottomBar(1, { back }));
    return page;
}

QWidget* OnboardingView::buildFound()
{
    auto* page = new QWidget;
    const std::optional<Found>& found = m_flow->found();
    // Without a place there is nothing to describe, so the page stays blank. Returning before
    // m_live is touched means refresh() passes over it as well.
    if (!found)
        return page;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Left empty because its words depend on the scan time, which can arrive while the page is on
    // screen; refresh() sets them each time.
    m_live.foundSubtitle = new RunsLabel;
    layout->addWidget(stepHeader(foundTitle(*found), m_live.foundSubtitle));

    auto* card = new FrostedCard(std::nullopt, nullptr, &style());
    card->setObjectName(QStringLiteral("placeCard"));
    auto* cardRow = new QHBoxLayout;
    cardRow->setSpacing(14);
    card->contentLayout()->setContentsMargins(12 + 14, 8 + 14, 12 + 14, 16 + 14);
    card->contentLayout()->addLayout(cardRow);
    cardRow->addWidget(new ArtView(
        found->isObsidian ? QStringLiteral("FirstRunVault") : QStringLiteral("FirstRunFolder"), 44, nullptr, &style()));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* name = label(QStringLiteral("placeName"), found->name, FontSpec { 15, QFont::Bold }, ColorToken::ink());
    names->addWidget(name);
    QLabel* detail = label(
        QStringLiteral("placeDetail"), placeDetail(found->isObsidian), FontSpec { 12.5 }, ColorToken::inkSecondary());
    detail->setWordWrap(true);
    names->addWidget(detail);
    cardRow->addLayout(names, 1);
    // The two kinds differ in colour as well as in words: a plain folder gets a green wash behind
    // its text, an Obsidian vault passes no background of its own.
    auto* pill = found->isObsidian
        ? new Pill(placePill(true), style().ink(Ink::Violet), std::nullopt, nullptr, &style())
        : new Pill(
            placePill(false), style().ink(Ink::DeepGreen), style().color(ColorToken::greenWash()), nullptr, &style());
    pill->setObjectName(QStringLiteral("placePill"));
    pill->setAccessibleName(placePill(found->isObsidian));
    cardRow->addWidget(pill, 0, Qt::AlignVCenter);
    layout->addWidget(card);

    auto* numbers = new QHBoxLayout;
    numbers->setContentsMargins(0, 12, 0, 0);
    numbers->setSpacing(12);
    const QStringList captions { QStringLiteral("notes"), QStringLiteral("open tasks"), QStringLiteral("due today") };
    // The order is a contract with refresh(), which addresses the figures by position: 0 for
    // notes, 1 for open tasks, 2 for due today. Each starts without a value.
    for (const QString& caption : captions) {
        auto* stat = new Stat(std::nullopt, caption, nullptr, &style());
        stat->setObjectName(caption);
        m_live.stats.append(stat);
        // Three equal columns under the card, not a cluster at its left.
        numbers->addWidget(stat, 1);
    }
    layout->addLayout(numbers);
    layout->addStretch(1);

    AuroraButton* back = button(QStringLiteral("back"), QStringLiteral("Back"), false, false);
    connect(back, &QAbstractButton::clicked, m_flow, &OnboardingFlow::backFromFound);
    AuroraButton* next = button(QStringLiteral("continue"), QStringLiteral("Continue"), true, false);
    connect(next, &QAbstractButton::clicked, m_flow, &OnboardingFlow::continueFromFound);
    layout->addWidget(bottomBar(2, { back, next }));
    return page;
}

QWidget* OnboardingView::buildFirstTask()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* subtitle = new RunsLabel;
    subtitle->setRuns({ { QStringLiteral("Type one thing you want to do today."), TextRun::Kind::Plain } });
    layout->addWidget(stepHeader(QStringLiteral("Add your first task"), subtitle));

    auto* field = new AccentField(nullptr, &style());
    field->setObjectName(QStringLiteral("firstTaskFieldFrame"));
    m_live.field = field->lineEdit();
    m_live.field->setObjectName(QStringLiteral("firstTaskField"));
    m_live.field->setPlaceholderText(firstTaskPlaceholder());
    m_live.field->setFont(makeFont(FontToken::fieldText));
    // Set before textChanged is connected, so that filling the field does not report the flow's
    // own text back to it as user input. The text is there when the page is made again, for
    // instance after a theme change.
    m_live.field->setText(m_flow->firstTask());
    m_live.field->setAccessibleName(QStringLiteral("First task"));
    connect(m_live.field, &QLineEdit::textChanged, m_flow, &OnboardingFlow::setFirstTask);
    // Return and the Add Task button end in the same slot, but Return does not pass through the
    // button's enabled state.
    connect(m_live.field, &QLineEdit::returnPressed, m_flow, &OnboardingFlow::addFirstTask);
    layout->addWidget(field);

    layout->addSpacing(8);
    auto* target = new RunsLabel;
    target->setObjectName(QStringLiteral("targetLine"));
    target->setBaseFont(makeFont(FontToken::caption));
    target->setMonoFont(monoFont(11));
    target->setColor(style().color(ColorToken::inkSecondary()));
    // Read once while the page is built; refresh() does not touch this line.
    target->setRuns(targetLine(m_flow->captureTarget()));
    // The field and the preview card keep 12 around them for their ring and shadow: the line between them starts
    // where they do, so the step's left edge runs straight.
    auto* targetRow = new QHBoxLayout;
    targetRow->setContentsMargins(kBoxInset, 0, kBoxInset, 0);
    targetRow->addWidget(target);
    layout->addLayout(targetRow);

    layout->addSpacing(16);
    auto* preview = new FrostedCard(std::nullopt, nullptr, &style());
    preview->setObjectName(QStringLiteral("previewCard"));
    preview->contentLayout()->setContentsMargins(12 + 14, 8 + 12, 12 + 14, 16 + 12);
    preview->contentLayout()->setSpacing(6);
    m_live.fileName
        = label(QStringLiteral("previewFile"), QString(), FontSpec { 11, QFont::DemiBold }, ColorToken::inkSecondary());
    preview->contentLayout()->addWidget(m_live.fileName);
    m_live.previewLine = new ElidedLabel;
    m_live.previewLine->setObjectName(QStringLiteral("previewLine"));
    m_live.previewLine->setFont(monoFont(12.5));
    // Ignoring the line's own width hint keeps a long task from widening the page; the label takes
    // whatever width the card has.
    m_live.previewLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    preview->contentLayout()->addWidget(m_live.previewLine);
    layout->addWidget(preview);

    m_live.error = label(QStringLiteral("firstTaskError"), QString(), FontToken::caption, ColorToken::urgentText());
    m_live.error->setWordWrap(true);
    // The same inset as the line under the field, so the error starts at the edge of the drawn
    // boxes and not at that of their shadow.
    m_live.error->setContentsMargins(kBoxInset, 8, kBoxInset, 0);
    layout->addWidget(m_live.error);
    layout->addStretch(1);

    // Both buttons are kept in m_live because writing the task changes whether they can be
    // pressed.
    m_live.skip = button(QStringLiteral("skip"), QStringLiteral("Skip"), false, false);
    connect(m_live.skip, &QAbstractButton::clicked, m_flow, &OnboardingFlow::skipFirstTask);
    m_live.addTask = button(QStringLiteral("addTask"), QStringLiteral("Add Task"), true, false);
    connect(m_live.addTask, &QAbstractButton::clicked, m_flow, &OnboardingFlow::addFirstTask);
    layout->addWidget(bottomBar(3, { m_live.skip, m_live.addTask }));
    return page;
}

QWidget* OnboardingView::buildAllSet()
{
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 6, 0, 0);
    contentLayout->setSpacing(2);
    // Kept live because the counts may arrive after this page is built; until then the line only
    // says that the place is ready.
    m_live.readyLine = new RunsLabel;
    m_live.readyLine->setObjectName(QStringLiteral("readyLine"));
    m_live.readyLine->setBaseFont(makeFont(FontToken::lead));
    m_live.readyLine->setColor(style().color(ColorToken::inkSecondary()));
    m_live.readyLine->setAlignment(Qt::AlignHCenter);
    m_live.readyLine->setMinimumWidth(560);
    contentLayout->addWidget(m_live.readyLine, 0, Qt::AlignHCenter);
    m_live.hotkeyLine = label(QStringLiteral("hotkeyLine"), QString(), FontToken::lead, ColorToken::inkSecondary());
    m_live.hotkeyLine->setAlignment(Qt::AlignHCenter);
    m_live.hotkeyLine->setWordWrap(true);
    // Aligned in the centre, a label gets its preferred width and not the full row, and a wrapping
    // label may prefer a narrow one. The minimum keeps the sentence from breaking into many short
    // lines.
    m_live.hotkeyLine->setMinimumWidth(560);
    contentLayout->addWidget(m_live.hotkeyLine, 0, Qt::AlignHCenter);
    contentLayout->addSpacing(18);
    AuroraButton* open = button(QStringLiteral("openToday"), QStringLiteral("Open Today"), true, true);
    connect(open, &QAbstractButton::clicked, m_flow, &OnboardingFlow::finish);
    contentLayout->addWidget(open, 0, Qt::AlignHCenter);
    return heroPage(QStringLiteral("FirstRunAllSet"), QStringLiteral("You’re all set"), content, 4);
}

void OnboardingView::refresh()
{
    // A badge can't be updated in place, since its pill may not exist. Built without a count and
    // now at 2, the page compares none with "2 vaults found" and is made again. The return is
    // needed because rebuild() ends with a refresh of its own.
    if (m_flow->step() == Step::Location && m_live.badge != obsidianBadge(m_flow->obsidianVaultCount())) {
        rebuild();
        return;
    }
    if (m_live.foundSubtitle)
        m_live.foundSubtitle->setRuns(m_flow->foundSubtitle());
    // True only on a found page that was built in full; elsewhere the list is empty.
    if (m_live.stats.size() == 3) {
        const std::optional<Counts>& counts = m_flow->counts();
        // The note count comes from the scan and not from `counts`, so it can appear before the
        // other two figures or after them.
        if (m_live.stats[0])
            m_live.stats[0]->setValue(m_flow->scannedNoteCount());
        // Without counts the figure has no value, which is not the same as zero: a finished count
        // of 0 is passed on as 0.
        if (m_live.stats[1])
            m_live.stats[1]->setValue(counts ? std::optional<int>(counts->open) : std::nullopt);
        if (m_live.stats[2])
            m_live.stats[2]->setValue(counts ? std::optional<int>(counts->dueToday) : std::nullopt);
    }
    // The file name and the preview line are made together, so one check covers both.
    if (m_live.previewLine) {
        const Preview preview = m_flow->preview();
        m_live.fileName->setText(preview.fileName);
        m_live.previewLine->setText(preview.line);
        m_live.previewLine->setAccessibleName(preview.line);
        setTextColor(
            m_live.previewLine, style().color(preview.placeholder ? ColorToken::inkSecondary() : ColorToken::ink()));
    }
    // False for blank text and also while a task is being written, so a second click can't add the
    // task twice.
    if (m_live.addTask)
        m_live.addTask->setEnabled(m_flow->canAddFirstTask());
    if (m_live.skip)
        m_live.skip->setEnabled(!m_flow->isWriting());
    // Read-only rather than disabled: a disabled field would lose the focus, and the user would
    // have to click it again after a failed attempt.
    if (m_live.field)
        m_live.field->setReadOnly(m_flow->isWriting());
    if (m_live.error) {
        const std::optional<QString>& error = m_flow->firstTaskError();
        m_live.error->setText(error ? QStringLiteral("The task wasn’t added. ") + *error : QString());
        // Hidden and not just emptied, because an empty label would still take up its margins.
        m_live.error->setVisible(error.has_value());
    }
    if (m_live.readyLine) {
        // No line without a place; hiding the label closes the gap it would leave above the hotkey
        // line.
        const std::optional<TextRuns> ready = m_flow->readyLine();
        m_live.readyLine->setRuns(ready.value_or(TextRuns {}));
        m_live.readyLine->setVisible(ready.has_value());
    }
    if (m_live.hotkeyLine) {
        // Asked for again on each refresh, so a shortcut that has changed since shows up with the
        // next change the flow reports.
        const std::optional<QString> hotkey = m_flow->hotkeyLine();
        m_live.hotkeyLine->setText(hotkey.value_or(QString()));
        m_live.hotkeyLine->setVisible(hotkey.has_value());
    }
}

} // namespace zembra
