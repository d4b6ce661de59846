/*
 * Runs the quick-add form around one draft: the field, chips and pending text from the app state
 * change it, and a refresh turns it and the selected vault into labels, chip states and the "Add"
 * button's state. An add composes a copy of the draft and passes the text to the note editor,
 * whose callback reports how the write ended. Between the two a flag holds back a second add, and
 * the draft stays until success is known. The form's own failure and the editor's last error share
 * one label, the failure first.
 */
#include "app/MenuBarPopover.h"

#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "platform/Clock.h"
#include "platform/KeyBindings.h"
#include "state/AppState.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace zembra {

namespace {

QFont trackedFont(const FontSpec& spec, qreal tracking)
{
    QFont font = makeFont(spec);
    // AbsoluteSpacing adds a fixed distance between letters, so -0.3 tightens the title by the
    // same amount at any font size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QLabel* plainLabel(const FontSpec& font, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // A label otherwise guesses the format from its text, and an error sentence or vault name
    // containing tags would be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(makeFont(font));
    return label;
}

// A menu item's text with "&" shown as itself.
QString menuText(const QString& text)
{
    // A menu reads a single "&" as the mark of a shortcut letter: "R&D" has to go in as "R&&D" to
    // be shown as "R&D".
    QString out = text;
    return out.replace(u'&', QStringLiteral("&&"));
}

} // namespace

Chip::Chip(QString symbol, QWidget* parent, StyleState* style)
    : QPushButton(parent)
    , m_style(style)
    , m_symbol(std::move(symbol))
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The chip repaints on changes of the style it draws with: the one passed in, else the shared
    // one, the same choice style() makes.
    if (m_style)
        connect(m_style, &StyleState::changed, this, qOverload<>(&QWidget::update));
    else
        connect(&StyleState::shared(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

QFont Chip::chipFont() const
{
    // The weight changes the text's width, so measuring and painting both take the font from here.
    return makeFont(FontSpec { 12, m_isSet ? QFont::DemiBold : QFont::Normal });
}

void Chip::setChip(const QString& title, bool isSet)
{
    setText(title);
    setAccessibleName(title);
    m_isSet = isSet;
    // Comes after m_isSet is stored: the semibold title is wider, so the size must be asked for
    // again even when the title is unchanged.
    updateGeometry();
    update();
}

QSize Chip::sizeHint() const
{
    const QSizeF label = chipLabelSize(m_symbol, text(), chipFont());
    // 10 points of padding left and right, 5 above and below. The extra 1 covers rounding: a label
    // 50.4 wide gives 71.4, rounded to 71, which leaves 51 for the label; without it 70.4 would
    // round to 70 and leave only 50.
    return QSizeF(label.width() + 20 + 1, label.height() + 10).toSize();
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const StyleState& s = style();
    // Half a point in on each side makes room for the focus ring: of its 1.5 points, 0.75 lie
    // outside the path and 0.5 of those still fit in the widget.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    // A radius of half the height makes the ends full half circles: a chip 26 high has a capsule
    // of 25 and a radius of 12.5.
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    QColor fill = m_isSet ? s.accent() : s.color(ColorToken::quietFill());
    if (m_isSet)
        fill.setAlphaF(0.15f);
    p.fillPath(shape, fill);
    if (hasFocus()) {
        QColor ring = s.accent();
        ring.setAlphaF(0.6f);
        p.setPen(QPen(ring, 1.5));
        // The painter has no brush set, so this strokes the outline and leaves the fill as it is.
        p.drawPath(shape);
    }
    const QColor ink = m_isSet ? s.ink(Ink::Accent) : s.color(ColorToken::ink());
    // These insets mirror the padding in sizeHint(); change both together or the label no longer
    // fits its chip.
    paintChipLabel(p, QRectF(rect()).adjusted(10, 5, -10, -5), m_symbol, text(), chipFont(), ink);
}

// The state and the clock are held by reference, so both must outlive the form.
MenuBarPopover::MenuBarPopover(AppState& state, const Clock& clock, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_state(state)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("quickAddForm"));

    // "Show Main Window", hidden unless the host asks for it.
    m_showMainRow = new QWidget(this);
    m_showMainRow->setObjectName(QStringLiteral("showMainWindow"));
    auto* showMain = new QToolButton(m_showMainRow);
    showMain->setObjectName(QStringLiteral("showMainWindowButton"));
    showMain->setText(QStringLiteral("Show Main Window"));
    showMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    showMain->setAutoRaise(true);
    showMain->setCursor(Qt::PointingHandCursor);
    showMain->setFont(makeFont(FontToken::caption));
    showMain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    showMain->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; text-align: left; }"));
    auto* showMainLayout = new QHBoxLayout(m_showMainRow);
    showMainLayout->setContentsMargins(20, 14, 20, 0);
    showMainLayout->addWidget(showMain);
    connect(showMain, &QToolButton::clicked, this, &MenuBarPopover::showMainWindowRequested);
    auto* showMainShortcut = new QShortcut(
        QKeySequence::fromString(QString::fromLatin1(keys::kShowMainWindow), QKeySequence::PortableText),
        m_showMainRow);
    showMainShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(showMainShortcut, &QShortcut::activated, this, &MenuBarPopover::showMainWindowRequested);
    m_showMainRow->hide();

    // Header.
    m_title = plainLabel(FontToken::cardTitle, this);
    m_title->setText(QStringLiteral("Quick Add"));
    m_title->setFont(trackedFont(FontToken::cardTitle, -0.3));
    m_subtitle = plainLabel(FontToken::caption, this);
    m_subtitle->setObjectName(QStringLiteral("quickAddSubtitle"));
    m_subtitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Ignored keeps the text's width out of the layout: a long subtitle is clipped in the space
    // beside the title instead of widening the form.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(m_title, 0, Qt::AlignBaseline);
    header->addWidget(m_subtitle, 1, Qt::AlignBaseline);

    m_field = new AccentField(this, style);
    m_field->setObjectName(QStringLiteral("quickAddField"));
    m_field->lineEdit()->setPlaceholderText(QStringLiteral("Add a task…"));
    // Unlike textEdited, textChanged also fires for setText() and clear(), so text set by the code
    // reaches the draft by the same path as typing.
    connect(m_field->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        m_draft.text = text;
        refresh();
    });
    // Fires for the user's edits alone: pending text put into the field by the code leaves the
    // reason of a failed add on view.
    connect(m_field->lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (m_failure) {
            m_failure.reset();
            refreshError();
        }
    });
    // Return gets here even while the button is disabled, which is why add() tests m_writing
    // itself.
    connect(m_field->lineEdit(), &QLineEdit::returnPressed, this, [this] { add(); });

    // Chips and "Add".
    m_dueChip = new Chip(QStringLiteral("calendar"), this, style);
    m_dueChip->setObjectName(QStringLiteral("dueChip"));
    m_dueMenu = new QMenu(m_dueChip);
    m_dueChip->setMenu(m_dueMenu);
    connect(m_dueMenu, &QMenu::aboutToShow, this, &MenuBarPopover::rebuildDueMenu);
    rebuildDueMenu();

    m_priorityChip = new Chip(QStringLiteral("flag"), this, style);
    m_priorityChip->setObjectName(QStringLiteral("priorityChip"));
    m_priorityMenu = new QMenu(m_priorityChip);
    m_priorityChip->setMenu(m_priorityMenu);
    m_priorityMenu->addAction(QStringLiteral("None"), this, [this] { pickPriority(std::nullopt); });
    // The priority is captured by value because the action runs long after the loop variable is
    // gone.
    for (Priority priority : priorityMenuOrder())
        m_priorityMenu->addAction(menuText(priorityName(priority)), this, [this, priority] { pickPriority(priority); });

    m_add = new AuroraButton(QStringLiteral("Add"), true, false, this, style);
    m_add->setObjectName(QStringLiteral("addButton"));
    connect(m_add, &QAbstractButton::clicked, this, [this] { add(); });

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(6);
    controls->addWidget(m_dueChip, 0, Qt::AlignVCenter);
    controls->addWidget(m_priorityChip, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    controls->addWidget(m_add, 0, Qt::AlignVCenter);

    m_noVault = plainLabel(FontToken::caption, this);
    m_noVault->setObjectName(QStringLiteral("quickAddNoVault"));
    m_noVault->setWordWrap(true);
    m_noVault->setText(quickAddNoVaultText());

    m_error = plainLabel(FontToken::caption, this);
    m_error->setObjectName(QStringLiteral("quickAddError"));
    m_error->setWordWrap(true);
    m_error->hide();

    // The field draws its accent ring 12 points inside its edges: the form is padded 8 points at the sides and
    // the other rows 12 more, so the ring lines up with the header and the chips.
    header->setContentsMargins(12, 0, 12, 0);
    // With the form's own 8 points this makes 20 at each side, the inset the main-window row uses
    // too.
    controls->setContentsMargins(12, 0, 12, 0);
    m_noVault->setContentsMargins(12, 0, 12, 0);
    m_error->setContentsMargins(12, 0, 12, 0);
    auto* form = new QVBoxLayout;
    form->setContentsMargins(8, 20, 8, 20);
    form->setSpacing(0);
    form->addLayout(header);
    form->addSpacing(12 - 6);
    form->addWidget(m_field);
    form->addSpacing(14 - 10);
    form->addLayout(controls);
    form->addSpacing(10);
    form->addWidget(m_noVault);
    form->addWidget(m_error);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_showMainRow);
    layout->addLayout(form);
    // Takes up spare height, so the form stays at the top when the host is taller than it needs.
    layout->addStretch(1);
    setMinimumWidth(kFormWidth + 40);

    connect(&m_state, &AppState::selectedVaultChanged, this, &MenuBarPopover::refresh);
    // While the form is hidden the text stays in the app state, and showEvent() collects it later.
    connect(&m_state, &AppState::pendingQuickAddTextChanged, this, [this] {
        if (isVisible())
            takePendingText();
    });
    connect(&m_state.editor(), &NoteEditor::lastErrorChanged, this, &MenuBarPopover::refreshError);
    // Both calls touch the widgets made above, so they come last. During construction the virtual
    // call runs this class's own styleChanged().
    styleChanged();
    refresh();
}

void MenuBarPopover::setShowsLastError(bool shows)
{
    // Governs the editor's error alone; a failure of this form's own add is shown either way.
    m_showsLastError = shows;
    refreshError();
}

void MenuBarPopover::refreshError()
{
    // The form's own failure outlasts the app's banner: the text it kept is seen with the reason.
    std::optional<QString> error = m_failure;
    if (!error && m_showsLastError)
        error = m_state.editor().lastError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

QLineEdit* MenuBarPopover::field() const
{
    return m_field->lineEdit();
}

void MenuBarPopover::setShowsShowMainWindow(bool shows)
{
    m_showsShowMainWindow = shows;
    m_showMainRow->setVisible(shows);
}

// Return and the button both end here. An outcome other than Added starts no write, and the draft
// and any earlier failure stay as they are.
QuickAddOutcome MenuBarPopover::add()
{
    if (m_writing)
        return QuickAddOutcome::Writing;
    m_draft.text = field()->text();
    // Kept by value for finishAdd(), since the user can go on typing and picking while the write
    // runs.
    const QuickAddDraft sent = m_draft;
    QuickAddDraft composed = m_draft;
    // The write can end after the form is destroyed. The inner callback holds this guarded
    // pointer, which is then null, and does nothing.
    QPointer<MenuBarPopover> self(this);
    const QuickAddOutcome outcome = submitQuickAdd(
        composed, m_state.selectedVault().has_value(), m_clock.today(), [this, self, sent](const QString& text) {
            return m_state.editor().quickAddFromPopover(
                text, [self, sent, text](const std::optional<QString>& failure) {
                    if (self)
                        self->finishAdd(sent, text, failure);
                });
        });
    if (outcome == QuickAddOutcome::Added) {
        m_writing = true;
        m_failure.reset();
        refreshError();
    }
    // With m_writing set, this also disables "Add" until finishAdd() runs.
    refresh();
    return outcome;
}

// Clearing the flag first lets the refresh at the end enable "Add" again. After a failure the
// field and the draft are untouched, so the same task can be sent once more.
void MenuBarPopover::finishAdd(
    const QuickAddDraft& sent, const QString& taskText, const std::optional<QString>& failure)
{
    m_writing = false;
    if (failure) {
        m_failure = failure;
    } else {
        // What was typed or picked during the write is the next task: only the draft that was sent is reset.
        m_draft.text = field()->text();
        // If "Buy milk" was sent and the field now reads "Buy milk and eggs", the drafts differ
        // and nothing is cleared.
        if (m_draft == sent) {
            // Reset before the field is cleared: clear() fires textChanged, whose refresh() would
            // otherwise still show the old date and priority on the chips.
            m_draft = QuickAddDraft {};
            field()->clear();
        }
        Q_EMIT added(taskText);
    }
    refreshError();
    refresh();
}

void MenuBarPopover::pickDue(std::optional<DueChoice> choice)
{
    // The choice becomes a fixed date at once: "Tomorrow" picked before midnight still means that
    // same day after it.
    m_draft.due = choice ? std::optional<QDate>(dueDay(*choice, m_clock.today())) : std::nullopt;
    refresh();
}

void MenuBarPopover::pickPriority(std::optional<Priority> priority)
{
    m_draft.priority = priority;
    refresh();
}

void MenuBarPopover::takePendingText()
{
    const std::optional<QString> pending = m_state.pendingQuickAddText();
    if (!pending)
        return;
    // The text was copied above, so it survives this. Clearing before use also means that a
    // repeated call, even one set off by this change, finds nothing and returns.
    m_state.setPendingQuickAddText(std::nullopt);
    // Replaces the text and, through textChanged, the draft's text; a date or priority already
    // picked stays.
    field()->setText(*pending);
    field()->setFocus(Qt::OtherFocusReason);
}

void MenuBarPopover::rebuildDueMenu()
{
    // Without this each refresh would add another set of entries to the same menu.
    m_dueMenu->clear();
    m_dueMenu->addAction(QStringLiteral("Today"), this, [this] { pickDue(DueChoice::Today); });
    m_dueMenu->addAction(QStringLiteral("Tomorrow"), this, [this] { pickDue(DueChoice::Tomorrow); });
    m_dueMenu->addAction(QStringLiteral("Next week"), this, [this] { pickDue(DueChoice::NextWeek); });
    // "Clear" is offered only when there is a date to remove.
    if (m_draft.due) {
        m_dueMenu->addSeparator();
        m_dueMenu->addAction(QStringLiteral("Clear"), this, [this] { pickDue(std::nullopt); });
    }
}

// Safe to repeat, as it derives everything from the draft, the vault and m_writing. Call it after
// changing the draft or the flag; the error label has its own refreshError().
void MenuBarPopover::refresh()
{
    const std::optional<Vault> vault = m_state.selectedVault();
    m_subtitle->setText(quickAddSubtitle(vault));
    m_subtitle->setVisible(vault.has_value());
    m_noVault->setVisible(!vault);
    m_dueChip->setChip(dueChipTitle(m_draft.due), m_draft.due.has_value());
    m_priorityChip->setChip(priorityChipTitle(m_draft.priority), m_draft.priority.has_value());
    // "Add" needs three things: no write under way, a selected vault, and text the quick-add rules
    // accept.
    m_add->setEnabled(!m_writing && quickAddCanAdd(field()->text(), vault.has_value()));
    rebuildDueMenu();
}

void MenuBarPopover::showEvent(QShowEvent* event)
{
    StyledWidget::showEvent(event);
    field()->setFocus(Qt::OtherFocusReason);
    takePendingText();
}

void MenuBarPopover::styleChanged()
{
    setTextColor(m_title, color(ColorToken::ink()));
    setTextColor(m_subtitle, color(ColorToken::inkSecondary()));
    setTextColor(m_noVault, color(ColorToken::inkSecondary()));
    setTextColor(m_error, style().ink(Ink::Urgent));
    auto* showMain = m_showMainRow->findChild<QToolButton*>();
    setTextColor(showMain, color(ColorToken::inkSecondary()));
    // The symbol with 3 clear points after it: with the button's own gap, 6 points before the text.
    const qreal ratio = std::max<qreal>(2, devicePixelRatioF());
    QPixmap symbol(QSize(13 + 3, 13) * ratio);
    symbol.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it has to be emptied before the symbol is drawn.
    symbol.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the pixmap is handed to the icon.
        QPainter p(&symbol);
        Icons::icon(QStringLiteral("macwindow"), color(ColorToken::inkSecondary())).paint(&p, QRect(0, 0, 13, 13));
    }
    showMain->setIconSize(QSize(13 + 3, 13));
    // The colour is baked into the pixels, so each style change has to build the icon anew.
    showMain->setIcon(QIcon(symbol));
    update();
}

void MenuBarPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintAuroraBackground(p, rect(), style().accent(), appearance());
}

} // namespace zembra
