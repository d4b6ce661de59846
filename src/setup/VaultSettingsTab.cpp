/*
 * Builds the three settings cards once and then mirrors the model into them. User input goes from
 * a widget signal to a model setter; the model answers with changed(), and refresh() copies the
 * whole state back into the widgets. That loop ends because the connected widget signals report
 * user actions, not the values refresh() sets. The vault rows are the one part built anew, and
 * only when their contents differ. Showing the tab loads the model, so the fields start from
 * stored values each time.
 */
#include "setup/VaultSettingsTab.h"

#include "app/style/Icons.h"
#include "app/style/StyleState.h"
#include "setup/FormParts.h"
#include "setup/SettingsWidgets.h"
#include "state/AppState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zembra {

namespace {

constexpr int kFieldWidth = 160;

// setText() moves the cursor to the end and drops the undo history. Each keystroke comes back
// through refresh() with the same text, so without this check typing in the middle of a word would
// throw the cursor to its end.
void setTextIfDifferent(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

// Without a sentence the label is hidden, so the layout gives it no room.
void showSentence(QLabel* label, const std::optional<QString>& sentence)
{
    label->setText(sentence.value_or(QString()));
    label->setVisible(sentence.has_value());
}

} // namespace

VaultSettingsTab::VaultSettingsTab(AppState& state, QWidget* parent, StyleState* style)
    : AuroraBackground(parent, style)
    , m_model(state)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport would otherwise paint its own background over the aurora.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    // 20 points around the cards' faces (their shadows take 12 at the sides); 18 between groups.
    column->setContentsMargins(8, 20, 8, 20);
    column->setSpacing(2);
    // The build functions fill the member pointers that refresh() and styleChanged() use without
    // null checks, so all three groups must exist before either runs.
    column->addWidget(buildVaultGroup());
    column->addWidget(buildDailyNoteGroup());
    column->addWidget(buildNewTasksGroup());
    column->addStretch(1);
    scroll->setWidget(content);
    // setWidget turns the content's background on; the aurora behind it must show through.
    content->setAutoFillBackground(false);

    connect(&m_model, &VaultSettingsModel::changed, this, &VaultSettingsTab::refresh);
    styleChanged();
    refresh();
}

VaultSettingsTab::~VaultSettingsTab() = default;

// Only the frame is made here. The rows layout is kept because rebuildVaultRows() empties and
// refills it as the vaults change.
QWidget* VaultSettingsTab::buildVaultGroup()
{
    form::Group group = form::group(m_model.vaultGroupHeader(), QString(), &style());
    m_vaultHeader = group.header;
    m_vaultRows = group.rows;
    return group.widget;
}

QWidget* VaultSettingsTab::buildDailyNoteGroup()
{
    form::Group group = form::group(QStringLiteral("Daily note (quick-add target)"), QString(), &style());

    // The check box is drawn as the settings' switch row, its label leading.
    m_useConfig = new QCheckBox(QStringLiteral("Follow Obsidian Daily Notes plugin config"));
    m_useConfig->setObjectName(QStringLiteral("useObsidianConfig"));
    m_useConfig->setFont(makeFont(FontToken::bodyText));
    auto* switchStyle = new SettingsSwitchStyle(&style());
    // setStyle() does not take ownership, so the style is parented to the check box and goes away
    // with it.
    switchStyle->setParent(m_useConfig);
    m_useConfig->setStyle(switchStyle);
    m_switchRow = m_useConfig;
    group.rows->addWidget(m_switchRow);
    // clicked and not toggled: refresh() calls setChecked(), and toggled would send that back as a
    // user's choice, which for "on" can erase the stored override.
    connect(m_useConfig, &QCheckBox::clicked, this, [this](bool on) { m_model.setUseObsidianConfig(on); });

    m_overrideFields = new QWidget;
    auto* fields = new QVBoxLayout(m_overrideFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(10);
    m_folder = form::field(QStringLiteral("folderOverride"), kFieldWidth);
    m_format = form::field(QStringLiteral("formatOverride"), kFieldWidth, QStringLiteral("yyyy-MM-dd"));
    fields->addWidget(form::labelledRow(QStringLiteral("Folder (empty = top level)"), m_folder));
    fields->addWidget(form::labelledRow(QStringLiteral("Filename format"), m_format));
    auto* save = new AuroraButton(m_model.saveButtonTitle(), false, false, nullptr, &style());
    save->setObjectName(QStringLiteral("saveOverride"));
    m_saveOverride = save;
    group.rows->addWidget(m_overrideFields);
    // The button is the card's own child, so its focus-ring room can hang into the card's inset.
    form::addFlushButton(group.rows, save, AuroraButton::kRingRoom);
    m_refusedNote = form::wrappedLabel(QString(), FontToken::caption, form::Tone::Attention);
    m_refusedNote->setObjectName(QStringLiteral("refusedOverrideNote"));
    group.rows->addWidget(m_refusedNote);
    // textEdited is emitted for typing but not for setText(), so values loaded by refresh() do not
    // come back as edits. Both fields merely update the model; storing waits for the button.
    connect(m_folder, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setFolderOverride(text); });
    connect(m_format, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setFormatOverride(text); });
    connect(save, &QAbstractButton::clicked, this, [this] { m_model.saveOverride(); });

    m_dailyNoteProblem = form::wrappedLabel(QString(), FontToken::caption, form::Tone::Attention);
    m_dailyNoteProblem->setObjectName(QStringLiteral("dailyNoteProblem"));
    group.rows->addWidget(m_dailyNoteProblem);

    m_todayRow = new QWidget;
    auto* today = new QHBoxLayout(m_todayRow);
    today->setContentsMargins(0, 0, 0, 0);
    today->setSpacing(6);
    m_todayIcon = new QLabel;
    m_todayIcon->setFixedSize(16, 16);
    today->addWidget(m_todayIcon, 0, Qt::AlignVCenter);
    m_todayPath = new form::MiddleElidedLabel(QString(), FontToken::caption, 2);
    m_todayPath->setObjectName(QStringLiteral("todayPath"));
    today->addWidget(m_todayPath, 1, Qt::AlignVCenter);
    group.rows->addWidget(m_todayRow);
    return group.widget;
}

QWidget* VaultSettingsTab::buildNewTasksGroup()
{
    form::Group group = form::group(QStringLiteral("New tasks"),
        QStringLiteral("Matches the heading text at any level. Leave empty to add new tasks at the end of the note. "
                       "Notes without the heading still get the task at the end."),
        &style());
    m_heading = form::field(QStringLiteral("insertHeading"), kFieldWidth, QStringLiteral("e.g. Should Do"));
    group.rows->addWidget(form::labelledRow(QStringLiteral("Insert new tasks under heading"), m_heading));
    m_position = new QComboBox;
    m_position->setObjectName(QStringLiteral("insertPosition"));
    // Each item carries its enum value as data, and both directions go through that data, so the
    // order of the list need not match the enum.
    m_position->addItem(QStringLiteral("Bottom of section"), static_cast<int>(TaskWriter::InsertPosition::Bottom));
    m_position->addItem(QStringLiteral("Top of section"), static_cast<int>(TaskWriter::InsertPosition::Top));
    m_position->setFont(makeFont(FontToken::bodyText));
    group.rows->addWidget(form::labelledRow(QStringLiteral("Position"), m_position));
    m_newTasksProblem = form::wrappedLabel(QString(), FontToken::caption, form::Tone::Attention);
    m_newTasksProblem->setObjectName(QStringLiteral("newTasksProblem"));
    group.rows->addWidget(m_newTasksProblem);
    connect(m_heading, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setInsertHeading(text); });
    // activated reports a choice by the user; the setCurrentIndex() call in refresh() does not
    // trigger it, and so causes no write.
    connect(m_position, &QComboBox::activated, this, [this](int index) {
        m_model.setInsertPosition(static_cast<TaskWriter::InsertPosition>(m_position->itemData(index).toInt()));
    });
    return group.widget;
}

// refresh() runs at every keystroke in the fields, so equal rows leave the widgets as they are.
// m_rowsBuilt covers the first run: with no vaults the new list equals the still empty
// m_shownRows, and the "no vault" text would otherwise never be added.
void VaultSettingsTab::rebuildVaultRows()
{
    const QList<VaultSettingsModel::VaultRow> rows = m_model.vaultRows();
    if (m_rowsBuilt && rows == m_shownRows)
        return;
    m_rowsBuilt = true;
    m_shownRows = rows;
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here.
    while (QLayoutItem* item = m_vaultRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (rows.isEmpty()) {
        m_vaultRows->addWidget(
            form::label(VaultSettingsModel::noVaultText(), FontToken::bodyText, form::Tone::Secondary));
        return;
    }
    for (const VaultSettingsModel::VaultRow& row : rows) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("vaultRow:") + row.vault.id);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* art
            = new ArtView(row.vault.isObsidian ? QStringLiteral("FirstRunVault") : QStringLiteral("FirstRunFolder"), 44,
                nullptr, &style());
        art->setFixedSize(44, 44);
        layout->addWidget(art, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(form::label(row.vault.name, FontToken::strongLabel, form::Tone::Primary));
        texts->addWidget(new form::MiddleElidedLabel(row.vault.path.toLocalFile(), FontToken::caption, 1));
        layout->addLayout(texts, 1);
        switch (row.trailing) {
        case VaultSettingsModel::VaultRow::Trailing::Nothing:
            break;
        case VaultSettingsModel::VaultRow::Trailing::Current:
            layout->addWidget(
                form::label(QStringLiteral("Current"), FontToken::caption, form::Tone::Secondary), 0, Qt::AlignVCenter);
            break;
        case VaultSettingsModel::VaultRow::Trailing::Switch: {
            auto* button = new AuroraButton(QStringLiteral("Switch"), false, false, nullptr, &style());
            button->setObjectName(QStringLiteral("switch:") + row.vault.id);
            button->setAccessibleName(QStringLiteral("Switch to ") + row.vault.name);
            // The click comes after the local list of rows is gone, so the lambda keeps its own
            // copy of the vault.
            const Vault vault = row.vault;
            connect(button, &QAbstractButton::clicked, this, [this, vault] { m_model.switchTo(vault); });
            layout->addWidget(button, 0, Qt::AlignVCenter);
            break;
        }
        }
        line->setAccessibleName(row.vault.name + QStringLiteral(", ") + row.vault.path.toLocalFile());
        m_vaultRows->addWidget(line);
    }
    // These labels and buttons are newer than the last styleChanged(), so the look is applied
    // again to include them.
    form::applyLook(this, style());
}

// Copies everything from the model, whatever caused the signal, since changed() does not say which
// value moved. It must stay free of calls to model setters, which would emit changed() and
// re-enter it.
void VaultSettingsTab::refresh()
{
    m_vaultHeader->setText(m_model.vaultGroupHeader());
    rebuildVaultRows();

    m_switchRow->setVisible(m_model.showsConfigSwitch());
    m_useConfig->setChecked(m_model.useObsidianConfig());
    // Also true for a plain folder, where the switch is hidden and its value does not count. The
    // fields and the button are hidden separately because the button sits in the card and not
    // inside m_overrideFields.
    const bool overrides = m_model.showsOverrideFields();
    m_overrideFields->setVisible(overrides);
    m_saveOverride->setVisible(overrides);
    setTextIfDifferent(m_folder, m_model.folderOverride());
    setTextIfDifferent(m_format, m_model.formatOverride());
    if (m_saveOverride->text() != m_model.saveButtonTitle()) {
        m_saveOverride->setText(m_model.saveButtonTitle());
        // "Save" and "Save override" differ in width, so the layout is told to ask for the size
        // again.
        m_saveOverride->updateGeometry();
    }
    // The note speaks about the fields above it, so it is suppressed while they are hidden.
    showSentence(m_refusedNote, overrides ? m_model.refusedOverrideNote() : std::optional<QString>());
    showSentence(m_dailyNoteProblem, m_model.dailyNoteProblem());
    const std::optional<QString> today = m_model.todayText();
    m_todayRow->setVisible(today.has_value());
    m_todayPath->setText(today.value_or(QString()));

    setTextIfDifferent(m_heading, m_model.insertHeading());
    m_position->setCurrentIndex(m_position->findData(static_cast<int>(m_model.insertPosition())));
    // Without a heading there is no section to place a task in, so the choice is disabled but
    // still shows the stored position.
    m_position->setEnabled(m_model.positionEnabled());
    showSentence(m_newTasksProblem, m_model.newTasksProblem());
}

void VaultSettingsTab::showEvent(QShowEvent* event)
{
    AuroraBackground::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window.
    // Loading then would replace folder or format text the user has not saved yet. A show from
    // within the application does load, even for the same vault, and drops such text.
    if (!event->spontaneous())
        m_model.load();
}

// The icon's colour is fixed in its pixmap, so a new style needs a new one. It is rendered at the
// widget's pixel ratio to stay sharp: 14 points at a ratio of 2 give 28 pixels. The constructor
// calls this itself once m_todayIcon exists.
void VaultSettingsTab::styleChanged()
{
    form::applyLook(this, style());
    const QColor secondary = style().color(ColorToken::inkSecondary());
    m_todayIcon->setPixmap(
        Icons::icon(QStringLiteral("doc.text"), secondary).pixmap(QSize(14, 14), devicePixelRatioF()));
}

} // namespace zembra
