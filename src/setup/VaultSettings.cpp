/*
 * Holds the editable copy of one vault's settings and keeps it in step with the preferences.
 * Loading fills the fields for the selected vault and remembers its id, so later signals about the
 * same vault leave unsaved text alone. Daily-note text waits in the fields until saveOverride(),
 * while heading and position are written as they change. After a failed write the fields are read
 * again from the store. The setters end by emitting changed(), on which a view re-reads what it
 * shows; the display texts are computed on request from the selected vault and stored values.
 */
#include "setup/VaultSettings.h"

#include "index/DailyNoteResolver.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "state/AppState.h"

namespace zembra {

namespace {

const QString kDefaultFormat = QStringLiteral("yyyy-MM-dd");

QString dailyNoteWriteFailed()
{
    return QStringLiteral("The daily-note setting could not be saved, so the stored one is shown again.");
}

QString newTasksWriteFailed()
{
    return QStringLiteral("The new-tasks setting could not be saved, so the stored one is shown again.");
}

} // namespace

VaultSettingsModel::VaultSettingsModel(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
{
    // A new selection may need other field values, so it goes through the id check. The other two
    // signals affect derived texts and rows and never reload the fields.
    connect(&m_state, &AppState::selectedVaultChanged, this, &VaultSettingsModel::loadIfVaultChanged);
    connect(&m_state, &AppState::vaultsChanged, this, &VaultSettingsModel::changed);
    // The "Today: " path follows whatever the stored settings give, also when they change elsewhere.
    connect(&m_state.preferences(), &Preferences::changed, this, &VaultSettingsModel::changed);
}

std::optional<Vault> VaultSettingsModel::selectedVault() const
{
    return m_state.selectedVault();
}

// An absent key and a stored empty string stay distinct here: an empty folder is a real choice
// (the top level), while an absent one counts towards following the vault's configuration.
std::pair<std::optional<QString>, std::optional<QString>> VaultSettingsModel::storedOverride(const Vault& vault) const
{
    const Preferences& preferences = m_state.preferences();
    return { preferences.stored(DailyNoteResolver::folderOverrideKey(vault)),
        preferences.stored(DailyNoteResolver::formatOverrideKey(vault)) };
}

void VaultSettingsModel::setFolderOverride(const QString& text)
{
    if (text == m_folderOverride)
        return;
    m_folderOverride = text;
    Q_EMIT changed();
}

void VaultSettingsModel::setFormatOverride(const QString& text)
{
    if (text == m_formatOverride)
        return;
    m_formatOverride = text;
    Q_EMIT changed();
}

// Turning the switch off writes nothing, so a stored override changes only with the next
// saveOverride(). Turning it on erases both keys; if that fails, loadDailyNoteFields() also
// recomputes the switch, which goes back to off when an override is still stored.
void VaultSettingsModel::setUseObsidianConfig(bool on)
{
    if (on == m_useObsidianConfig)
        return;
    m_useObsidianConfig = on;
    const std::optional<Vault> vault = selectedVault();
    if (on && vault) {
        if (DailyNoteResolver::setOverride(*vault, m_state.preferences(), std::nullopt, std::nullopt)) {
            m_folderOverride.clear();
            m_formatOverride.clear();
            setDailyNoteProblem(std::nullopt);
        } else {
            setDailyNoteProblem(dailyNoteWriteFailed());
            loadDailyNoteFields(*vault);
        }
    }
    Q_EMIT changed();
}

// Without a vault there is no key to write to, so the typed text just stays. A failed write
// replaces it with the stored values.
void VaultSettingsModel::saveOverride()
{
    const std::optional<Vault> vault = selectedVault();
    if (!vault)
        return;
    // The fields keep their text: an empty format field stays empty although the default format is stored.
    const QString format = m_formatOverride.isEmpty() ? kDefaultFormat : m_formatOverride;
    if (DailyNoteResolver::setOverride(*vault, m_state.preferences(), m_folderOverride, format)) {
        setDailyNoteProblem(std::nullopt);
    } else {
        setDailyNoteProblem(dailyNoteWriteFailed());
        loadDailyNoteFields(*vault);
    }
    Q_EMIT changed();
}

void VaultSettingsModel::setInsertHeading(const QString& text)
{
    if (text == m_insertHeading)
        return;
    m_insertHeading = text;
    saveInsertion();
    Q_EMIT changed();
}

void VaultSettingsModel::setInsertPosition(TaskWriter::InsertPosition position)
{
    if (position == m_insertPosition)
        return;
    m_insertPosition = position;
    saveInsertion();
    Q_EMIT changed();
}

// Writes both values together, taken from the members, so callers assign these first. It emits
// nothing itself: callers emit changed() once the fields and the problem text are settled.
void VaultSettingsModel::saveInsertion()
{
    const std::optional<Vault> vault = selectedVault();
    if (!vault)
        return;
    Preferences& preferences = m_state.preferences();
    if (TaskInsertionSettings::save(m_insertHeading, m_insertPosition, vault->id, preferences)) {
        setNewTasksProblem(std::nullopt);
        return;
    }
    setNewTasksProblem(newTasksWriteFailed());
    m_insertHeading = preferences.get(TaskInsertionSettings::headingKey(vault->id));
    m_insertPosition
        = TaskWriter::insertPositionFromText(preferences.get(TaskInsertionSettings::positionKey(vault->id)));
}

// The switch has no key of its own; it is derived from the override. With folder "Daily" stored
// and no format, it is off and the format field is empty. Only with both keys absent is it on.
void VaultSettingsModel::loadDailyNoteFields(const Vault& vault)
{
    const auto [folder, format] = storedOverride(vault);
    // A switch that loading turns on would clear an override that is already absent: nothing to write.
    m_useObsidianConfig = !folder && !format;
    m_folderOverride = folder.value_or(QString());
    m_formatOverride = format.value_or(QString());
}

void VaultSettingsModel::load()
{
    const std::optional<Vault> vault = selectedVault();
    if (!vault)
        return;
    // Recorded for loadIfVaultChanged(), which from now on treats this vault's fields as loaded.
    m_loadedVaultId = vault->id;
    m_dailyNoteProblem.reset();
    m_newTasksProblem.reset();
    loadDailyNoteFields(*vault);

    const std::optional<TaskInsertionSettings> insertion
        = TaskInsertionSettings::load(vault->id, m_state.preferences());
    const QString heading = insertion ? insertion->heading : QString();
    const TaskWriter::InsertPosition position = insertion ? insertion->position : TaskWriter::InsertPosition::Bottom;
    // Loading sets the fields as the user would, so a changed field is stored for this vault.
    const bool fieldsChanged = heading != m_insertHeading || position != m_insertPosition;
    m_insertHeading = heading;
    m_insertPosition = position;
    if (fieldsChanged)
        saveInsertion();
    Q_EMIT changed();
}

// Reloading for the same vault would discard folder or format text not yet saved, so that case
// only announces a change. Before the first load m_loadedVaultId is empty and differs from any id.
// When the selection goes away, the fields and the remembered id stay as they are.
void VaultSettingsModel::loadIfVaultChanged()
{
    const std::optional<Vault> vault = selectedVault();
    if (!vault) {
        Q_EMIT changed();
        return;
    }
    if (m_loadedVaultId != vault->id)
        load();
    else
        Q_EMIT changed();
}

void VaultSettingsModel::switchTo(const Vault& vault)
{
    m_state.selectVault(vault);
    // If the selection signal has already loaded the vault, the ids match and this only emits
    // changed() again.
    loadIfVaultChanged();
}

QString VaultSettingsModel::vaultGroupHeader() const
{
    const std::optional<Vault> vault = selectedVault();
    return vault && !vault->isObsidian ? QStringLiteral("Active folder") : QStringLiteral("Active vault");
}

// A selected vault that is the sole row gets no trailing mark, as there is nothing to tell it
// from; with two known vaults one reads Current and the other Switch. A known vault that is not
// selected offers Switch even when it is alone.
QList<VaultSettingsModel::VaultRow> VaultSettingsModel::vaultRows() const
{
    const std::optional<Vault> selected = selectedVault();
    QList<Vault> vaults = m_state.vaults();
    const bool several = vaults.size() >= 2;
    if (vaults.isEmpty() && selected)
        vaults = { *selected };
    QList<VaultRow> rows;
    for (const Vault& vault : vaults) {
        VaultRow row { vault };
        if (selected && vault.id == selected->id)
            row.trailing = several ? VaultRow::Trailing::Current : VaultRow::Trailing::Nothing;
        else
            row.trailing = VaultRow::Trailing::Switch;
        rows.append(row);
    }
    return rows;
}

bool VaultSettingsModel::showsConfigSwitch() const
{
    const std::optional<Vault> vault = selectedVault();
    return vault && vault->isObsidian;
}

QString VaultSettingsModel::saveButtonTitle() const
{
    return showsConfigSwitch() ? QStringLiteral("Save override") : QStringLiteral("Save");
}

// Needs both keys and a non-empty format before it asks the resolver, so a partial override gives
// no sentence. An empty folder passes, since it means the top level.
std::optional<QString> VaultSettingsModel::refusedOverrideNote() const
{
    const std::optional<Vault> vault = selectedVault();
    if (!vault)
        return std::nullopt;
    const auto [folder, format] = storedOverride(*vault);
    if (!folder || !format || format->isEmpty())
        return std::nullopt;
    if (DailyNoteResolver::source(*vault, m_state.preferences()).origin
        == DailyNoteResolver::Source::Origin::AppOverride)
        return std::nullopt;
    return QStringLiteral("This override is not used, because its folder or format leads outside the vault.");
}

std::optional<QString> VaultSettingsModel::todayText() const
{
    const std::optional<Vault> vault = selectedVault();
    if (!vault)
        return std::nullopt;
    // Resolved from the stored settings and not from the fields, so typing in the folder or format
    // leaves the path unchanged until it is saved.
    const DailyNoteResolver::Source source = DailyNoteResolver::source(*vault, m_state.preferences());
    const QUrl note = DailyNoteResolver::noteURL(*vault, source, m_state.clock().now());
    return QStringLiteral("Today: ") + note.toLocalFile();
}

// A heading of spaces and tabs alone counts as none; one other character, as in " x", is enough.
bool VaultSettingsModel::positionEnabled() const
{
    for (QChar c : m_insertHeading) {
        if (c != u' ' && c != u'\t')
            return true;
    }
    return false;
}

void VaultSettingsModel::setDailyNoteProblem(std::optional<QString> problem)
{
    m_dailyNoteProblem = std::move(problem);
}

void VaultSettingsModel::setNewTasksProblem(std::optional<QString> problem)
{
    m_newTasksProblem = std::move(problem);
}

} // namespace zembra
