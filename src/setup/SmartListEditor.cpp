/*
 * Lays out the smart-list form and keeps it in step with the model, which holds everything the
 * user has entered. Typing, picking or removing calls a setter on the model; its changed signal
 * comes back to refresh, which brings the folder rows, menu, pickers, buttons and problem line up
 * to date. The name and tag fields are filled once when built and not written again, so refreshing
 * doesn't disturb the cursor. A style change takes a second path, through applyStyle, which
 * measures and colours things anew. Confirming and deleting ask the model first, and the dialog
 * closes only when it answers true.
 */
#include "setup/SmartListEditor.h"

#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "app/style/Painters.h"
#include "app/style/StyleState.h"
#include "setup/FormParts.h"
#include "setup/SettingsWidgets.h"
#include "state/AppState.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zembra {

namespace {

// Shared by the name field and both tag fields, so they come out equally wide.
constexpr int kFieldWidth = 200;

// Each entry carries its enum value as an int in the item data. The handlers and selectData go by
// that value, not by position, so the cases can be reordered without touching them.
template <typename Filter>
QComboBox* picker(const QString& objectName, const QList<Filter>& cases, QString (*text)(Filter))
{
    auto* combo = new QComboBox;
    combo->setObjectName(objectName);
    combo->setFont(makeFont(FontToken::bodyText));
    for (Filter filter : cases)
        combo->addItem(text(filter), static_cast<int>(filter));
    return combo;
}

// A value without an entry gives index -1, which leaves the combo box with nothing selected. The
// pickers report through activated, which Qt emits for user choices alone, so setting the index
// here doesn't call back into the model.
void selectData(QComboBox* combo, int value)
{
    const int index = combo->findData(value);
    if (index != combo->currentIndex())
        combo->setCurrentIndex(index);
}

// Menu entries show "&" as typed, never as a mnemonic.
QString menuText(QString text)
{
    // "R&D" becomes "R&&D", which the menu draws as "R&D".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// The sections are built first because applyStyle and refresh, called at the end, use the pickers,
// labels and buttons without null checks. A section added later has to create its widgets before
// those two calls.
SmartListEditor::SmartListEditor(
    AppState& state, std::optional<SmartListDefinition> definition, QWidget* parent, StyleState* style)
    : QDialog(parent)
    , m_model(state, std::move(definition))
    , m_style(style)
{
    setWindowTitle(m_model.title());
    setMinimumSize(420, 480);
    resize(460, 700);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, 16);
    outer->setSpacing(8);

    QLabel* title = form::label(m_model.title(), FontToken::cardTitle, form::Tone::Primary, this);
    title->setObjectName(QStringLiteral("editorTitle"));
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(2);
    column->addWidget(buildNameSection());
    column->addWidget(buildFoldersSection());
    column->addWidget(buildTagsSection());
    column->addWidget(buildFiltersSection());
    // Whether the list is new is fixed when the model is made, so this choice is made once and
    // refresh doesn't repeat it.
    if (!m_model.isNew())
        column->addWidget(buildDeleteSection());
    // Takes up the spare height, so that the sections stay together at the top of a tall window.
    column->addStretch(1);
    scroll->setWidget(content);
    // setWidget turns the content's background on; the aurora behind it must show through.
    content->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    m_problem = form::wrappedLabel(QString(), FontToken::caption, form::Tone::Attention, this);
    m_problem->setObjectName(QStringLiteral("editorProblem"));
    m_problem->setContentsMargins(20, 0, 20, 0);
    outer->addWidget(m_problem);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 0);
    buttons->addStretch(1);
    auto* cancel = new AuroraButton(QStringLiteral("Cancel"), false, false, this, m_style);
    cancel->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(cancel);
    m_confirm = new AuroraButton(m_model.confirmTitle(), true, false, this, m_style);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    buttons->addWidget(m_confirm);
    outer->addLayout(buttons);
    // Cancelling needs no undo: the edits live in the model's draft, which goes away with the
    // dialog.
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QAbstractButton::clicked, this, &SmartListEditor::confirm);

    connect(&m_model, &SmartListEditorModel::changed, this, &SmartListEditor::refresh);
    // The constructor's style parameter hides the method of that name, hence the explicit this.
    // The method also turns a null parameter into the shared style.
    connect(&this->style(), &StyleState::changed, this, &SmartListEditor::applyStyle);
    // This call already builds the folder rows, so the refresh after it finds the same folders and
    // leaves them alone.
    applyStyle();
    refresh();
}

SmartListEditor::~SmartListEditor() = default;

// Returns at once, since open doesn't wait for an answer. The dialog deletes itself after closing,
// so a caller must not hold on to the plain pointer beyond that. No style is passed, which means
// the shared one is used.
SmartListEditor* SmartListEditor::openSheet(AppState& state, const SmartListDefinition& definition, QWidget* parent)
{
    auto* editor = new SmartListEditor(state, definition, parent);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    editor->open();
    return editor;
}

// Hides QWidget::style, so inside this class the name means the app's style. The pointer is a
// QPointer that turns null if the given style is destroyed, and the shared style then steps in.
StyleState& SmartListEditor::style() const
{
    return m_style ? *m_style : StyleState::shared();
}

QWidget* SmartListEditor::buildNameSection()
{
    form::Group group = form::group(QString(), QString(), m_style);
    group.header->hide();
    m_name = form::field(QStringLiteral("name"), kFieldWidth, QStringLiteral("e.g. Client work"));
    m_name->setText(m_model.draft().name);
    group.rows->addWidget(form::labelledRow(QStringLiteral("Name"), m_name));
    // textEdited fires for the user's typing but not for setText, so filling the field never
    // counts as an edit.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setName(text); });
    // Return gets here even while the confirm button is disabled; the model checks the name again
    // and refuses a blank one.
    connect(m_name, &QLineEdit::returnPressed, this, &SmartListEditor::confirm);
    return group.widget;
}

QWidget* SmartListEditor::buildFoldersSection()
{
    form::Group group = form::group(QStringLiteral("Folders"), m_model.foldersFooter(), m_style);
    m_foldersFooter = group.footer;
    m_foldersFooter->setObjectName(QStringLiteral("foldersFooter"));
    // The rows have a layout of their own, so rebuildFolderRows can empty it without removing the
    // Add Folder button below.
    m_folderRows = new QVBoxLayout;
    m_folderRows->setContentsMargins(0, 0, 0, 0);
    m_folderRows->setSpacing(6);
    group.rows->addLayout(m_folderRows);
    // A quiet aurora button whose menu drops below it; the triangle says it opens one.
    m_addFolder = new AuroraButton(QStringLiteral("Add Folder \u25BE"), false, false, nullptr, m_style);
    m_addFolder->setObjectName(QStringLiteral("addFolder"));
    m_addFolder->setAccessibleName(QStringLiteral("Add Folder"));
    m_folderMenu = new QMenu(m_addFolder);
    // refresh fills the menu too, so it has entries before it is first shown; filling it again
    // here picks up the folders as they are at the moment of opening.
    connect(m_folderMenu, &QMenu::aboutToShow, this, &SmartListEditor::rebuildFolderMenu);
    // The menu's top left corner goes 2 pixels below the button: for a button 30 high that is the
    // point (0, 32), turned into screen coordinates.
    connect(m_addFolder, &QAbstractButton::clicked, this,
        [this] { m_folderMenu->popup(m_addFolder->mapToGlobal(QPoint(0, m_addFolder->height() + 2))); });
    form::addFlushButton(group.rows, m_addFolder, AuroraButton::kRingRoom);
    return group.widget;
}

// The fields hand over the raw text at every keystroke. It is split into tags only on confirming,
// so a half-typed "work, " stays as it is in the field.
QWidget* SmartListEditor::buildTagsSection()
{
    form::Group group = form::group(QStringLiteral("Tags"), QString(), m_style);
    m_tags = form::field(QStringLiteral("tags"), kFieldWidth, QStringLiteral("work, client"));
    m_tags->setText(m_model.tagsText());
    m_excludedTags = form::field(QStringLiteral("excludedTags"), kFieldWidth, QStringLiteral("someday"));
    m_excludedTags->setText(m_model.excludedTagsText());
    group.rows->addWidget(form::labelledRow(QStringLiteral("Has any of these tags"), m_tags));
    group.rows->addWidget(form::labelledRow(QStringLiteral("Hide tasks tagged"), m_excludedTags));
    auto* footer = new SettingsCaption(nullptr, m_style);
    footer->setCaption(QStringLiteral(
        "Separate tags with commas. A tag also matches its nested tags: `work` matches `#work/acme`."));
    group.card->contentLayout()->addWidget(footer);
    connect(m_tags, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setTagsText(text); });
    connect(m_excludedTags, &QLineEdit::textEdited, this,
        [this](const QString& text) { m_model.setExcludedTagsText(text); });
    return group.widget;
}

QWidget* SmartListEditor::buildFiltersSection()
{
    form::Group group = form::group(QStringLiteral("Filters"), QString(), m_style);
    m_status = picker(QStringLiteral("status"), allStatusFilters(), &SmartListEditorModel::statusText);
    m_date = picker(QStringLiteral("date"), allDateFilters(), &SmartListEditorModel::dateText);
    m_waiting = picker(QStringLiteral("waiting"), allWaitingFilters(), &SmartListEditorModel::waitingText);
    // A first measurement; applyStyle repeats it once the look is applied, because fonts and
    // padding change the width needed.
    alignPickers();
    group.rows->addWidget(form::labelledRow(QStringLiteral("Status"), m_status));
    group.rows->addWidget(form::labelledRow(QStringLiteral("Date"), m_date));
    // The whole row is kept, not just the picker, so that refresh hides the label along with it.
    m_waitingRow = form::labelledRow(QStringLiteral("Waiting"), m_waiting);
    group.rows->addWidget(m_waitingRow);
    // activated also fires when the current entry is picked again; the model's setter ignores an
    // equal value.
    connect(m_status, &QComboBox::activated, this, [this](int index) {
        m_model.setStatus(static_cast<SmartListDefinition::StatusFilter>(m_status->itemData(index).toInt()));
    });
    connect(m_date, &QComboBox::activated, this, [this](int index) {
        m_model.setDate(static_cast<SmartListDefinition::DateFilter>(m_date->itemData(index).toInt()));
    });
    connect(m_waiting, &QComboBox::activated, this, [this](int index) {
        m_model.setWaiting(static_cast<SmartListDefinition::WaitingFilter>(m_waiting->itemData(index).toInt()));
    });
    return group.widget;
}

QWidget* SmartListEditor::buildDeleteSection()
{
    form::Group group = form::group(QString(), QString(), m_style);
    group.header->hide();
    auto* remove = new QPushButton(QStringLiteral("Delete Smart List"));
    remove->setObjectName(QStringLiteral("deleteList"));
    remove->setFlat(true);
    // Return confirms the sheet; it never deletes the list.
    remove->setAutoDefault(false);
    remove->setFont(makeFont(FontToken::bodyText));
    // applyStyle finds the button by this property and gives it the urgent ink. Without it the
    // text would keep the ordinary button colour.
    remove->setProperty("destructive", true);
    group.rows->addWidget(remove, 0, Qt::AlignLeft);
    connect(remove, &QPushButton::clicked, this, &SmartListEditor::deleteList);
    return group.widget;
}

// refresh comes here after every change, even a keystroke in the name field, so the rows are
// rebuilt only when the folders differ from those shown. Clearing m_foldersBuilt forces a rebuild
// for the same folders, which a style change needs because the icons are drawn in its colours.
void SmartListEditor::rebuildFolderRows()
{
    const QStringList folders = m_model.draft().folders;
    if (m_foldersBuilt && folders == m_shownFolders)
        return;
    m_foldersBuilt = true;
    m_shownFolders = folders;
    // takeAt passes ownership of the item to the caller and leaves the widget alive, so both are
    // deleted here, the widget first because it is reached through the item. An empty layout
    // returns null and ends the loop.
    while (QLayoutItem* item = m_folderRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor secondary = style().color(ColorToken::inkSecondary());
    for (const QString& folder : folders) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* icon = new QLabel;
        icon->setFixedSize(16, 16);
        // Drawn for the screen's pixel ratio: at a ratio of 2 the 16 by 16 icon has 32 by 32 real
        // pixels and stays sharp.
        icon->setPixmap(
            Icons::icon(QStringLiteral("folder"), style().accent()).pixmap(QSize(16, 16), devicePixelRatioF()));
        layout->addWidget(icon);
        QLabel* path = form::label(folder, FontToken::bodyText, form::Tone::Primary);
        // Ignoring the label's own width keeps a long path from widening the row. The horizontal
        // scroll bar is off, so a wider row would push the remove button out of reach.
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(path, 1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("remove:") + folder);
        remove->setAutoRaise(true);
        remove->setIcon(Icons::icon(QStringLiteral("minus.circle.fill"), secondary));
        remove->setIconSize(QSize(16, 16));
        remove->setAccessibleName(QStringLiteral("Remove ") + folder);
        remove->setToolTip(QStringLiteral("Remove ") + folder);
        // The path is captured by value because the local list is gone by the time of the click.
        connect(remove, &QToolButton::clicked, this, [this, folder] { m_model.removeFolder(folder); });
        layout->addWidget(remove);
        m_folderRows->addWidget(row);
    }
    // The rows were made after any earlier call, so the look has to be applied again to reach
    // them.
    form::applyLook(this, style());
}

void SmartListEditor::rebuildFolderMenu()
{
    m_folderMenu->clear();
    for (const QString& folder : m_model.folderChoices()) {
        // Only the visible text is escaped; the data and the handler keep the real path, which is
        // what the draft must store.
        QAction* action = m_folderMenu->addAction(menuText(folder));
        action->setData(folder);
        connect(action, &QAction::triggered, this, [this, folder] { m_model.addFolder(folder); });
    }
}

void SmartListEditor::refresh()
{
    rebuildFolderRows();
    rebuildFolderMenu();
    m_addFolder->setEnabled(m_model.canAddFolder());
    m_foldersFooter->setText(m_model.foldersFooter());
    const SmartListDefinition& draft = m_model.draft();
    selectData(m_status, static_cast<int>(draft.status));
    selectData(m_date, static_cast<int>(draft.date));
    selectData(m_waiting, static_cast<int>(draft.waiting));
    m_waitingRow->setVisible(m_model.showsWaitingPicker());
    m_confirm->setEnabled(m_model.canConfirm());
    m_problem->setText(m_model.problem().value_or(QString()));
    // Hidden when there is no problem, so the empty label takes no room above the buttons.
    m_problem->setVisible(m_model.problem().has_value());
}

// The three pickers line up at the width of the widest, measured with the field style they are drawn in (its
// padding leaves room for the chevron), so no choice is cut.
void SmartListEditor::alignPickers()
{
    int width = 0;
    for (QComboBox* combo : { m_status, m_date, m_waiting }) {
        // Lifts the fixed width left by an earlier run, which had set both limits.
        combo->setMinimumWidth(0);
        combo->setMaximumWidth(QWIDGETSIZE_MAX);
        // The size hint is right only once the style has been applied, which Qt may otherwise put
        // off until the widget is shown. Hints of 90, 190 and 160 make all three pickers 190 wide.
        combo->ensurePolished();
        width = std::max(width, combo->sizeHint().width());
    }
    for (QComboBox* combo : { m_status, m_date, m_waiting })
        combo->setFixedWidth(width);
}

// The look comes first because the picker widths are measured with it. The folder rows are forced
// to rebuild for their tinted icons, and the final update repaints the background, whose accent
// and appearance are read while painting.
void SmartListEditor::applyStyle()
{
    form::applyLook(this, style());
    alignPickers();
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (!button->property("destructive").toBool())
            continue;
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, style().ink(Ink::Urgent));
        button->setPalette(palette);
    }
    m_foldersBuilt = false;
    rebuildFolderRows();
    update();
}

void SmartListEditor::paintEvent(QPaintEvent*)
{
    // The sheet sits on the aurora, as the settings window does.
    QPainter painter(this);
    paintAuroraBackground(painter, rect(), style().accent(), style().appearance());
}

// On a failed save the model has already emitted changed, so refresh shows the reason while the
// sheet stays open. A blank name is refused without any message.
void SmartListEditor::confirm()
{
    if (m_model.confirm())
        accept();
}

// Closes with the same accepted result as a save, so the dialog's result alone doesn't tell the
// two apart.
void SmartListEditor::deleteList()
{
    if (m_model.deleteList())
        accept();
}

} // namespace zembra
