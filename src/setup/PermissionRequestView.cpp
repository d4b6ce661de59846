/*
 * Shows the folder-access steps as a column of rows and turns their buttons into grants. rebuild()
 * asks permission::content() for the rows, the ready text and the kind of footer, then builds a
 * fresh body widget from them; the constructor, a style change and three AppState signals lead
 * there. A row reports its click, and run() picks the VaultManager call that fits the row's
 * action. After a successful grant reloadAfterGrant() has the state reload, and the state's change
 * signals lead back to rebuild(). Both footer buttons end in close().
 */
#include "setup/PermissionRequestView.h"

#include "app/style/Icons.h"
#include "state/AppState.h"
#include "vaults/SandboxAccessManager.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zembra {

namespace {

// Plain text format keeps vault names and paths literal, so angle brackets in a name are shown and
// not read as markup. The label has no parent yet; it gets one, and so an owner, from the widget
// whose layout takes it.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// A circle of 28 points in a colour at 20 % with a number or a check on it.
class StepBadge : public StyledWidget {
public:
    // `step` is drawn only when `completed` is false, which is why the ready row can pass 0.
    StepBadge(int step, bool completed, StyleState* style)
        : StyledWidget(nullptr, style)
        , m_step(step)
        , m_completed(completed)
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = m_completed ? color(ColorToken::deepGreen()) : style().accent();
        QColor wash = tint;
        wash.setAlphaF(0.2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(rect());
        if (m_completed) {
            Icons::paint(painter, QRectF(rect()).center(), 12, QStringLiteral("checkmark"), tint);
            return;
        }
        QFont font = makeFont(FontSpec { 12, QFont::Bold });
        painter.setFont(font);
        // The pen is still NoPen from the circle, and text drawn with it would not appear.
        painter.setPen(tint);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_step));
    }

private:
    int m_step;
    bool m_completed;
};

// A single symbol at a size, in a colour.
class SymbolView : public StyledWidget {
public:
    // The tint is a function asked at each paint, so a repaint picks up the current colour. `size`
    // also sets the symbol's size, which paintEvent() takes from width().
    SymbolView(QString name, int size, std::function<QColor()> tint, StyleState* style)
        : StyledWidget(nullptr, style)
        , m_name(std::move(name))
        , m_tint(std::move(tint))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Icons::paint(painter, QRectF(rect()).center(), width(), m_name, m_tint());
    }

private:
    QString m_name;
    std::function<QColor()> m_tint;
};

// One line cut in the given place when it does not fit; the whole text is the tooltip.
ElidedLabel* elidedLabel(const QString& text, Qt::TextElideMode mode, const QFont& font, const QColor& color)
{
    auto* label = new ElidedLabel(text, mode);
    label->setToolTip(text);
    // Ignored keeps the text's length out of the layout's sums: a long path is elided in the width
    // it is given and does not widen the row.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

} // namespace

PermissionStepRow::PermissionStepRow(const permission::Row& row, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_row(row)
{
    setObjectName(QStringLiteral("permissionRow"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum); // never squeezed: rows keep all their lines
    // Badge | title and description | button, with the third line under both the texts and the button: a folder's
    // path gets the row's whole width before it is cut in its middle, and a note wraps.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(2);
    layout->addWidget(new StepBadge(row.step, row.completed, style), 0, 0, 3, 1, Qt::AlignVCenter);
    QLabel* title = plainLabel(row.title, makeFont(FontSpec { 12.5, QFont::DemiBold }), color(ColorToken::ink()));
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setWordWrap(true);
    layout->addWidget(title, 0, 1);
    QLabel* description = plainLabel(row.description, makeFont(FontSpec { 10.5 }), color(ColorToken::inkSecondary()));
    description->setObjectName(QStringLiteral("rowDescription"));
    description->setWordWrap(true);
    layout->addWidget(description, 1, 1);
    QColor faint = color(ColorToken::inkSecondary());
    // Scales the alpha the colour already has: 0.6 would become 0.42.
    faint.setAlphaF(faint.alphaF() * 0.7);
    QLabel* path = nullptr;
    if (row.pathIsFolder) {
        path = elidedLabel(row.path, Qt::ElideMiddle, makeFont(FontSpec { 10 }), faint);
    } else {
        path = plainLabel(row.path, makeFont(FontSpec { 10 }), faint);
        path->setWordWrap(true);
    }
    path->setObjectName(QStringLiteral("rowPath"));
    layout->addWidget(path, 2, 1, 1, 2);
    layout->setColumnStretch(1, 1);
    // A completed row gets no button, so `m_button` stays null and no click can emit `triggered`.
    if (row.completed) {
        auto* done = new SymbolView(
            QStringLiteral("checkmark.circle.fill"), 18, [this] { return color(ColorToken::deepGreen()); }, style);
        done->setObjectName(QStringLiteral("rowDone"));
        layout->addWidget(done, 0, 2, 2, 1, Qt::AlignVCenter | Qt::AlignRight);
    } else {
        auto* button = new AuroraButton(row.buttonTitle, false, false, nullptr, style);
        button->setObjectName(QStringLiteral("rowButton"));
        // The click is passed on as the row's own signal; what it leads to is decided by the view
        // that connects to it.
        connect(button, &QAbstractButton::clicked, this, &PermissionStepRow::triggered);
        m_button = button;
        layout->addWidget(button, 0, 2, 2, 1, Qt::AlignVCenter | Qt::AlignRight);
    }
}

void PermissionStepRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, color(ColorToken::quietFill()));
}

PermissionRequestView::PermissionRequestView(
    AppState& state, std::function<void()> dismiss, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_state(state)
    , m_dismiss(std::move(dismiss))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("permissionRequest"));
    // 400 wide and at least 500 high; it grows where wrapped row texts need more.
    setFixedWidth(400);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // One grant can change several of these fields, and each signal then rebuilds the whole body.
    connect(&m_state, &AppState::needsObsidianConfigPermissionChanged, this, &PermissionRequestView::rebuild);
    connect(&m_state, &AppState::vaultsNeedingPermissionChanged, this, &PermissionRequestView::rebuild);
    connect(&m_state, &AppState::vaultsChanged, this, &PermissionRequestView::rebuild);
    rebuild();
}

void PermissionRequestView::styleChanged()
{
    // The labels hold the colours they were built with, so a repaint alone would leave the old
    // text colours.
    rebuild();
}

void PermissionRequestView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), color(ColorToken::canvas()));
}

QList<PermissionStepRow*> PermissionRequestView::rows() const
{
    if (!m_body)
        return {};
    // The search starts at the current body because a replaced one may still be a child of the
    // view, waiting for its deletion.
    return m_body->findChildren<PermissionStepRow*>();
}

// Replaces the body as a whole, so pointers taken from rows() or the button accessors are good
// only until the next rebuild.
void PermissionRequestView::rebuild()
{
    if (m_body) {
        // A rebuild can start inside a click on one of the old body's buttons, by way of run() and
        // a state signal. Deleting at once would destroy the sender while its signal is being
        // delivered, so the deletion waits for the event loop. Hiding works at once: layouts skip
        // hidden widgets, so the height measured at the end does not count both bodies.
        m_body->hide();
        m_body->deleteLater();
    }
    const permission::Content content = permission::content(m_state.needsObsidianConfigPermission(),
        m_state.vaultsNeedingPermission(), m_state.vaults(),
        permission::registryFolderDisplay(SandboxAccessManager::registryFilePath(), QDir::homePath()));

    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(12);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    // style() is the StyleState here, not QWidget's QStyle; children get its address so that they
    // follow the same one as the view.
    header->addWidget(new SymbolView(
                          QStringLiteral("folder"), 40, [this] { return style().accent(); }, &style()),
        0, Qt::AlignHCenter);
    QLabel* title
        = plainLabel(permission::headerTitle(), makeFont(FontSpec { 17, QFont::DemiBold }), color(ColorToken::ink()));
    title->setObjectName(QStringLiteral("headerTitle"));
    header->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* message
        = plainLabel(permission::headerMessage(), makeFont(FontSpec { 13 }), color(ColorToken::inkSecondary()));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    message->setContentsMargins(16, 0, 16, 0);
    header->addWidget(message);
    column->addLayout(header);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, color(ColorToken::hairline()));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    auto* steps = new QVBoxLayout;
    steps->setContentsMargins(16, 0, 16, 0);
    steps->setSpacing(8);
    for (const permission::Row& row : content.rows) {
        auto* rowView = new PermissionStepRow(row, nullptr, &style());
        // The lambda copies the row because `content` is gone by the time of a click. run() gets a
        // reference to that copy, which outlives a rebuild during the call since the old row
        // widget is deleted later.
        connect(rowView, &PermissionStepRow::triggered, this, [this, row] { run(row); });
        steps->addWidget(rowView);
    }
    // The old ready row exists until its deferred deletion, so the QPointer would not turn null by
    // itself and readyRow() could return a row that is no longer shown.
    m_ready = nullptr;
    if (content.ready) {
        auto* ready = new QWidget;
        ready->setObjectName(QStringLiteral("readyRow"));
        auto* readyLayout = new QHBoxLayout(ready);
        readyLayout->setContentsMargins(0, 0, 0, 0);
        readyLayout->setSpacing(12);
        readyLayout->addWidget(new StepBadge(0, true, &style()), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            plainLabel(QStringLiteral("Ready"), makeFont(FontSpec { 13, QFont::DemiBold }), color(ColorToken::ink())));
        QLabel* names = plainLabel(*content.ready, makeFont(FontSpec { 11 }), color(ColorToken::inkSecondary()));
        names->setObjectName(QStringLiteral("readyNames"));
        // The names wrap up to the height cap below: with a line spacing of 14 pixels it is 29,
        // and further lines are clipped.
        names->setWordWrap(true);
        // At most two lines.
        names->setMaximumHeight(names->fontMetrics().lineSpacing() * 2 + 1);
        texts->addWidget(names);
        readyLayout->addLayout(texts, 1);
        steps->addWidget(ready);
        m_ready = ready;
    }
    column->addLayout(steps);
    // Takes the spare height, which keeps the footer at the bottom when the steps are few.
    column->addStretch(1);

    auto* footer = new QVBoxLayout;
    footer->setSpacing(12);
    // Reset for the same reason as `m_ready`: each branch sets only its own pointers, and the
    // others must read as null.
    m_continue = nullptr;
    m_skip = nullptr;
    m_note = nullptr;
    if (content.showsContinue) {
        auto* button = new AuroraButton(QStringLiteral("Continue"), true, true, nullptr, &style());
        button->setObjectName(QStringLiteral("continue"));
        connect(button, &QAbstractButton::clicked, this, &PermissionRequestView::close);
        footer->addWidget(button, 0, Qt::AlignHCenter);
        m_continue = button;
    } else {
        m_note = plainLabel(permission::skipNote(), makeFont(FontSpec { 11 }), color(ColorToken::inkSecondary()));
        m_note->setObjectName(QStringLiteral("skipNote"));
        footer->addWidget(m_note, 0, Qt::AlignHCenter);
        auto* button = new QPushButton(QStringLiteral("Skip for Now"));
        button->setObjectName(QStringLiteral("skip"));
        button->setFlat(true);
        setTextColor(button, color(ColorToken::inkSecondary()));
        connect(button, &QPushButton::clicked, this, &PermissionRequestView::close);
        footer->addWidget(button, 0, Qt::AlignHCenter);
        m_skip = button;
    }
    column->addLayout(footer);
    m_layout->addWidget(m_body);
    // A child made after its parent was shown starts hidden, and the layout would count it as
    // empty; it must be visible before the height is measured.
    m_body->show();
    // Wrapped texts make the height depend on the width, so it is asked for at the fixed 400: a
    // need of 430 gives 500, a need of 560 gives 560.
    setFixedHeight(std::max(500, m_layout->heightForWidth(400)));
}

// The order matters: the vaults are loaded, then the list of those needing permission is
// refreshed, and the test for closing the sheet comes last so that it judges the new state.
void PermissionRequestView::reloadAfterGrant()
{
    m_state.loadVaults();
    m_state.refreshVaultsNeedingPermission();
    m_state.closePermissionSheetIfResolved();
}

// When the manager call returns false, nothing is reloaded and the sheet stays open for another
// try or a skip.
void PermissionRequestView::run(const permission::Row& row)
{
    VaultManager& manager = m_state.vaultManager();
    switch (row.action) {
    case permission::Row::Action::ObsidianConfig:
        if (manager.requestObsidianConfigAccess()) {
            // Cleared before the reload, so the closing test at its end already sees this grant.
            m_state.setNeedsObsidianConfigPermission(false);
            reloadAfterGrant();
        }
        break;
    case permission::Row::Action::AddFolder:
        if (manager.addFolder())
            reloadAfterGrant();
        break;
    case permission::Row::Action::Regrant:
        // content() fills `entry` for Regrant rows only, so it is tested before the arguments
        // dereference it.
        if (row.entry && manager.regrantVaultAccess(row.entry->id, row.entry->path, row.entry->name))
            reloadAfterGrant();
        break;
    }
}

void PermissionRequestView::close()
{
    // `dismiss` may be empty; then only the request in the state is cleared.
    if (m_dismiss)
        m_dismiss();
    m_state.setShowPermissionSheet(false);
}

} // namespace zembra
