/*
 * Keeps the draft of one smart list and decides what the editor may show and do with it. The
 * setters compare before they store and emit changed only for a real difference, while titles,
 * choices and permissions are worked out from the draft and the app state whenever asked. Tags are
 * held as typed text beside the draft and parsed when the definition to store is put together.
 * Saving and deleting both go through the app state's list reader and end in finish, which turns
 * the outcome into a yes or no and a possible problem sentence.
 */
#include "setup/SmartListEditorModel.h"

#include "state/AppState.h"

namespace zembra {

namespace {

// Narrower than QString::trimmed, which also takes off line breaks and other white space. For a
// tab, a space, "Work" and a space, from stops at 2 and to at 6, leaving the four letters. In an
// all-blank text from runs up to to, and the result is empty.
QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

} // namespace

// Members are initialised in the order the class declares them, and the tag texts and m_isNew read
// m_draft, so it must stay declared before them. A definition passed in with an empty name counts
// as new. The app state is held by reference and has to outlive the model.
SmartListEditorModel::SmartListEditorModel(
    AppState& state, std::optional<SmartListDefinition> definition, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_draft(definition ? std::move(*definition) : SmartListDefinition {})
    , m_tagsText(SmartListDefinition::tagText(m_draft.tags))
    , m_excludedTagsText(SmartListDefinition::tagText(m_draft.excludedTags))
    , m_isNew(m_draft.name.isEmpty())
{
    // These leave the draft alone but can alter answers drawn from the app state, such as the
    // folder choices or whether the waiting picker shows, so whoever listens has to ask again.
    connect(&m_state, &AppState::waitingSettingsChanged, this, &SmartListEditorModel::changed);
    connect(&m_state, &AppState::tasksByFileChanged, this, &SmartListEditorModel::changed);
    connect(&m_state, &AppState::selectedVaultChanged, this, &SmartListEditorModel::changed);
}

// Stored exactly as typed, outer spaces included; they are trimmed only in the definition that
// gets saved.
void SmartListEditorModel::setName(const QString& name)
{
    if (name == m_draft.name)
        return;
    m_draft.name = name;
    Q_EMIT changed();
}

// The draft's own tags are not touched, so draft().tags keeps the starting value;
// confirmedDefinition() has the current tags.
void SmartListEditorModel::setTagsText(const QString& text)
{
    if (text == m_tagsText)
        return;
    m_tagsText = text;
    Q_EMIT changed();
}

void SmartListEditorModel::setExcludedTagsText(const QString& text)
{
    if (text == m_excludedTagsText)
        return;
    m_excludedTagsText = text;
    Q_EMIT changed();
}

void SmartListEditorModel::setStatus(SmartListDefinition::StatusFilter status)
{
    if (status == m_draft.status)
        return;
    m_draft.status = status;
    Q_EMIT changed();
}

void SmartListEditorModel::setDate(SmartListDefinition::DateFilter date)
{
    if (date == m_draft.date)
        return;
    m_draft.date = date;
    Q_EMIT changed();
}

void SmartListEditorModel::setWaiting(SmartListDefinition::WaitingFilter waiting)
{
    if (waiting == m_draft.waiting)
        return;
    m_draft.waiting = waiting;
    Q_EMIT changed();
}

// Doesn't look for repeats. The menu offers only folderChoices(), which leaves out the paths
// already held; another caller has to check for itself.
void SmartListEditorModel::addFolder(const QString& folder)
{
    m_draft.folders.append(folder);
    Q_EMIT changed();
}

void SmartListEditorModel::removeFolder(const QString& folder)
{
    if (m_draft.folders.removeAll(folder) > 0)
        Q_EMIT changed();
}

QString SmartListEditorModel::title() const
{
    return m_isNew ? QStringLiteral("New Smart List") : QStringLiteral("Edit Smart List");
}

QString SmartListEditorModel::confirmTitle() const
{
    return m_isNew ? QStringLiteral("Create") : QStringLiteral("Save");
}

// Uses the same trimming as confirmedDefinition, so a name accepted here can't end up empty when
// stored. Folders, tags and filters may all be left blank.
bool SmartListEditorModel::canConfirm() const
{
    return !trimmedSpacesAndTabs(m_draft.name).isEmpty();
}

QString SmartListEditorModel::foldersFooter() const
{
    return m_draft.folders.isEmpty() ? QStringLiteral("Looks in the whole vault.")
                                     : QStringLiteral("Looks in these folders and their subfolders.");
}

QStringList SmartListEditorModel::folderChoices() const
{
    QStringList choices;
    // Paths are compared as exact strings, case included. With "Work" and "Home" in the vault and
    // "Work" in the draft, only "Home" is offered.
    for (const QString& folder : m_state.listReader().smartListFolders()) {
        if (!m_draft.folders.contains(folder))
            choices.append(folder);
    }
    return choices;
}

// A draft that filters on waiting keeps the picker in view with all three markers off, so the
// filter can still be seen and changed. Once it is set to Any, the picker goes away at the next
// refresh.
bool SmartListEditorModel::showsWaitingPicker() const
{
    const WaitingSettings& waiting = m_state.waitingSettings();
    return waiting.tagEnabled || waiting.mentionsEnabled || waiting.linksEnabled
        || m_draft.waiting != SmartListDefinition::WaitingFilter::Any;
}

QStringList SmartListEditorModel::parseTags(const QString& text)
{
    return SmartListDefinition::parseTagText(text);
}

QString SmartListEditorModel::statusText(SmartListDefinition::StatusFilter status)
{
    // No default label, so a compiler can warn when a new filter has no text. A value outside the
    // enum falls through to the empty string.
    switch (status) {
    case SmartListDefinition::StatusFilter::Open:
        return QStringLiteral("Open");
    case SmartListDefinition::StatusFilter::Done:
        return QStringLiteral("Done or cancelled");
    case SmartListDefinition::StatusFilter::Any:
        return QStringLiteral("Any");
    }
    return {};
}

QString SmartListEditorModel::dateText(SmartListDefinition::DateFilter date)
{
    switch (date) {
    case SmartListDefinition::DateFilter::Any:
        return QStringLiteral("Any");
    case SmartListDefinition::DateFilter::Overdue:
        return QStringLiteral("Overdue");
    case SmartListDefinition::DateFilter::TodayAndOverdue:
        return QStringLiteral("Today and overdue");
    case SmartListDefinition::DateFilter::Next7Days:
        return QStringLiteral("Today and the next 7 days");
    case SmartListDefinition::DateFilter::NoDate:
        return QStringLiteral("No date");
    case SmartListDefinition::DateFilter::HasDate:
        return QStringLiteral("Has a date");
    }
    return {};
}

QString SmartListEditorModel::waitingText(SmartListDefinition::WaitingFilter waiting)
{
    switch (waiting) {
    case SmartListDefinition::WaitingFilter::Any:
        return QStringLiteral("Any");
    case SmartListDefinition::WaitingFilter::Waiting:
        return QStringLiteral("Waiting on others");
    case SmartListDefinition::WaitingFilter::NotWaiting:
        return QStringLiteral("Not waiting on others");
    }
    return {};
}

// Works on a copy, so after a failed save the draft still holds what was typed. The id, folders
// and filters pass through unchanged.
SmartListDefinition SmartListEditorModel::confirmedDefinition() const
{
    SmartListDefinition definition = m_draft;
    definition.name = trimmedSpacesAndTabs(m_draft.name);
    definition.tags = parseTags(m_tagsText);
    definition.excludedTags = parseTags(m_excludedTagsText);
    return definition;
}

QString SmartListEditorModel::keptAsideSentence()
{
    return QStringLiteral("The smart lists stored earlier could not be read, so they were kept aside.");
}

// Shared end of saving and deleting. Only a failure emits changed, because the sheet then stays
// open and has a sentence to show.
bool SmartListEditorModel::finish(ListReader::SmartListsWrite outcome, const QString& failure)
{
    switch (outcome) {
    case ListReader::SmartListsWrite::Failed:
        m_problem = failure;
        Q_EMIT changed();
        return false;
    case ListReader::SmartListsWrite::StoredKeptAside:
        // This counts as stored, so the sheet closes; the message goes to the app's editor
        // instead, where it can still be read afterwards.
        m_state.editor().showError(keptAsideSentence());
        break;
    case ListReader::SmartListsWrite::Stored:
        break;
    }
    m_problem.reset();
    return true;
}

bool SmartListEditorModel::confirm()
{
    // Refusing here sets no problem and leaves any earlier one in place.
    if (!canConfirm())
        return false;
    return finish(m_state.listReader().saveSmartList(confirmedDefinition()),
        QStringLiteral("The smart list could not be saved."));
}

// Needs only the id, so unsaved edits don't matter and the list can be deleted even while the name
// field is blank.
bool SmartListEditorModel::deleteList()
{
    return finish(
        m_state.listReader().deleteSmartList(m_draft.id), QStringLiteral("The smart list could not be deleted."));
}

} // namespace zembra
