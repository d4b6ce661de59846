/*
 * Builds the page of app-wide settings and keeps its controls in step with the stored values. The
 * constructor builds the groups, connects the change signals and then calls refresh, which fills
 * the controls from the preferences and the app state. An edit by the user travels the other way,
 * from the control's signal through store or a setter of the app state, and then on to whatever
 * depends on the setting. While code sets the controls m_syncing is true, so the handlers that
 * would store a value do not mistake this for an edit. The shortcut recorder has its own path
 * through the event filter, because its keys must be freed while it has the focus.
 */
#include "setup/GeneralSettingsTab.h"

#include "app/style/Components.h"
#include "app/style/StyleState.h"
#include "app/style/Tokens.h"
#include "planning/PlanReviewController.h"
#include "platform/DateFormat.h"
#include "platform/Preferences.h"
#include "setup/QuickAddHotkey.h"
#include "setup/SettingsWidgets.h"
#include "state/AppState.h"
#include "telemetry/VotTelemetry.h"
#include "vaults/DemoModeManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace zembra {

namespace {

namespace Keys = GeneralSettingsKeys;

// A text field of the given width in a row: label, flexible space, field.
QLineEdit* makeField(const QString& accessibleLabel, const QString& placeholder, int width)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(width);
    field->setAccessibleName(accessibleLabel);
    return field;
}

} // namespace

// Writes one preference and tells the caller whether follow-up work may go ahead. On failure the
// message appears and refresh reads the old value back into the control, so the switch does not
// show a state that was not stored. The type_identity parameter lets the key alone decide T, so
// the value converts to the key's type.
template <typename T> bool GeneralSettingsTab::store(const PreferenceKey<T>& key, const std::type_identity_t<T>& value)
{
    if (m_deps.preferences.set(key, value))
        return true;
    reportNotSaved();
    refresh();
    return false;
}

// The groups must all be built before anything calls refresh, since it uses their controls without
// checking them for null.
GeneralSettingsTab::GeneralSettingsTab(Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    // An empty function is replaced here, so the later calls to findExecutable and launch need no
    // check.
    if (!m_deps.findExecutable)
        m_deps.findExecutable = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    if (!m_deps.launch)
        m_deps.launch
            = [](const ProgramLaunch& launch) { return QProcess::startDetached(launch.program, launch.arguments); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pane = new SettingsPane(this, m_deps.style);
    layout->addWidget(m_pane);

    // Added before the other groups and hidden until reportNotSaved fills and shows it. It serves
    // the whole page, not a single group.
    m_saveProblem = new SettingsCaption(nullptr, m_deps.style);
    m_saveProblem->setWarning(true);
    m_saveProblem->setContentsMargins(14, 0, 14, 0);
    m_saveProblem->hide();
    m_pane->addGroup(m_saveProblem);

    buildAppearance();
    buildTaskDetails();
    buildDetection();
    buildWaiting();
    buildQuickAdd();
    buildPlanToday();
    buildNotifications();
    buildSearch();
    buildPrivacy();
    buildDemo();
    buildVersion();
    m_pane->adoptControls();

    // Values changed elsewhere show at once.
    connect(&m_deps.preferences, &Preferences::changed, this, [this] { refresh(); });
    connect(&m_deps.state, &AppState::themeChanged, this, [this] { refresh(); });
    connect(&m_deps.state, &AppState::parserSettingsChanged, this, [this] { refresh(); });
    connect(&m_deps.state, &AppState::waitingSettingsChanged, this, [this] { refresh(); });
    connect(&m_deps.demoMode, &DemoModeManager::isActiveChanged, this, [this] { refresh(); });
    // The hotkey is optional. Its signal updates just the quick-add group, as nothing else on the
    // page depends on it.
    if (m_deps.hotkey)
        connect(m_deps.hotkey, &QuickAddHotkey::applied, this, [this] { refreshHotkey(); });
    // The first fill. It runs after the handlers are connected, and m_syncing keeps them from
    // storing the values just read.
    refresh();
}

GeneralSettingsTab::~GeneralSettingsTab()
{
    // A recorder that goes away with the focus gives the keys back.
    if (m_deps.hotkey)
        m_deps.hotkey->resume();
}

SettingsGroup* GeneralSettingsTab::addGroup(const QString& title)
{
    auto* group = new SettingsGroup(title, nullptr, m_deps.style);
    m_pane->addGroup(group);
    m_groups.append(group);
    return group;
}

// Finds a group by the exact text of its header, so changing a title also changes what callers
// must ask for. The first match wins, and an unknown title gives null.
SettingsGroup* GeneralSettingsTab::group(const QString& title) const
{
    for (SettingsGroup* group : m_groups) {
        if (group->header()->text() == title)
            return group;
    }
    return nullptr;
}

// Adds the checkbox without any handler; the calling build method connects it, and refresh gives
// it its state.
QCheckBox* GeneralSettingsTab::addSwitch(SettingsGroup* group, const QString& label)
{
    auto* box = new QCheckBox(label);
    group->addRow(box);
    return box;
}

SettingsCaption* GeneralSettingsTab::addCaption(SettingsGroup* group)
{
    auto* caption = new SettingsCaption(nullptr, m_deps.style);
    group->addRow(caption);
    return caption;
}

void GeneralSettingsTab::buildAppearance()
{
    SettingsGroup* group = addGroup(QStringLiteral("Appearance"));
    m_swatches = new ThemeSwatches(nullptr, m_deps.style);
    group->addRow(m_swatches);
    addCaption(group)->setCaption(
        QStringLiteral("Used for checkboxes, headings and buttons. Violet matches Obsidian."));
    m_completionSound = addSwitch(group, QStringLiteral("Play a sound when completing a task"));

    // The refresh runs whether or not the theme was saved, so the swatches end up showing the
    // theme the app state holds instead of the one clicked.
    connect(m_swatches, &ThemeSwatches::picked, this, [this](AppTheme theme) {
        if (!m_deps.state.setTheme(theme))
            reportNotSaved();
        refresh();
    });
    // A checkbox emits toggled for setChecked too, not just for a click. Without the m_syncing
    // test, refresh would write back what it had just read.
    connect(m_completionSound, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing)
            store(Keys::completionSound, on);
    });
}

void GeneralSettingsTab::buildTaskDetails()
{
    SettingsGroup* group = addGroup(QStringLiteral("Task details"));
    m_detailMode = new QComboBox;
    // The stored value travels as item data, which refresh searches to select the entry. The
    // titles can therefore change without touching stored settings.
    for (const DetailModeEntry& entry : detailModeEntries())
        m_detailMode->addItem(entry.title, entry.value);
    group->addRow(new SettingsRow(QStringLiteral("Show details"), m_detailMode));
    addCaption(group)->setCaption(QStringLiteral(
        "In the list: double-click a task to open it where it is. Beside the list: details show when a task is "
        "selected. Window: a separate window you can move and resize."));
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so falling
    // back to the first entry in refresh stores nothing.
    connect(m_detailMode, &QComboBox::activated, this, [this](int index) {
        if (!m_syncing)
            store(Keys::detailMode, m_detailMode->itemData(index).toString());
    });
}

void GeneralSettingsTab::buildDetection()
{
    SettingsGroup* group = addGroup(QStringLiteral("Detection"));
    m_alternateBullets = addSwitch(group, QStringLiteral("Recognise `* [ ]` and `+ [ ]` markers"));
    m_todoTagged = addSwitch(group, QStringLiteral("Treat `#todo` tagged lines as tasks"));
    m_filterTag = makeField(QStringLiteral("e.g. task"), QStringLiteral("none"), 140);
    auto* row = new SettingsRow(QStringLiteral("Global filter tag"), m_filterTag);
    m_filterTag->setAccessibleName(QStringLiteral("e.g. task"));
    group->addRow(row);
    addCaption(group)->setCaption(QStringLiteral(
        "Default: standard `- [ ]` checkboxes only. Setting a global filter tag mirrors the Tasks plugin behavior "
        "— only lines containing that tag count."));

    // Each switch indexes the vault again at once under the new options.
    auto toggle = [this](bool ParserSettings::*field) {
        // Makes a handler for one boolean member of ParserSettings. The member pointer is captured
        // by value because the handler outlives this build method.
        return [this, field](bool on) {
            if (m_syncing)
                return;
            // Edits a copy and hands it back whole, so the other parser options keep their current
            // values.
            ParserSettings settings = m_deps.state.parserSettings();
            settings.*field = on;
            m_deps.state.setParserSettings(settings);
            // Selecting the current vault again is what triggers the new indexing; with no vault
            // selected the options are merely set.
            if (const auto vault = m_deps.state.selectedVault())
                m_deps.state.selectVault(*vault);
        };
    };
    connect(m_alternateBullets, &QCheckBox::toggled, this, toggle(&ParserSettings::allowAlternateBullets));
    connect(m_todoTagged, &QCheckBox::toggled, this, toggle(&ParserSettings::includeTodoTaggedLines));
    // The tag follows every edit; the vault is indexed again on Return only.
    connect(m_filterTag, &QLineEdit::textEdited, this, [this](const QString& text) {
        // No m_syncing test is needed, since textEdited is not emitted when refresh calls setText.
        // Typing "#task" sets the tag "task"; the refresh that follows finds the field already
        // stands for that tag and leaves the "#" in place.
        ParserSettings settings = m_deps.state.parserSettings();
        settings.globalFilterTag = normalizedFilterTag(text);
        m_deps.state.setParserSettings(settings);
    });
    connect(m_filterTag, &QLineEdit::returnPressed, this, [this] {
        if (const auto vault = m_deps.state.selectedVault())
            m_deps.state.selectVault(*vault);
    });
}

void GeneralSettingsTab::buildWaiting()
{
    SettingsGroup* group = addGroup(QStringLiteral("Waiting on others"));
    m_waitingTag = addSwitch(group, QStringLiteral("Tag"));
    m_waitingTagField = makeField(QStringLiteral("waiting"), QStringLiteral("waiting"), 140);
    // The row is kept as a member so that refreshWaiting can hide label and field together while
    // the tag is off.
    m_waitingTagRow = new SettingsRow(QStringLiteral("Waiting tag"), m_waitingTagField);
    m_waitingTagField->setAccessibleName(QStringLiteral("waiting"));
    group->addRow(m_waitingTagRow);
    m_mentions = addSwitch(group, QStringLiteral("`@Name` mentions"));
    m_links = addSwitch(group, QStringLiteral("`[[Name]]` links"));
    m_peopleFolder = makeField(QStringLiteral("People"), QStringLiteral("any link"), 140);
    m_peopleFolderRow = new SettingsRow(QStringLiteral("People folder"), m_peopleFolder);
    m_peopleFolder->setAccessibleName(QStringLiteral("People"));
    group->addRow(m_peopleFolderRow);
    m_waitingCaption = addCaption(group);

    // Every change goes to the app state, which stores the settings and rebuilds its lists.
    auto change = [this](const std::function<void(WaitingSettings&)>& edit) {
        if (m_syncing)
            return;
        // The edit works on a copy of the settings in force, so a handler changes one member and
        // leaves the rest alone.
        WaitingSettings settings = m_deps.state.waitingSettings();
        edit(settings);
        if (!m_deps.state.setWaitingSettings(settings))
            reportNotSaved();
        // Needed after success as well: the rows for the tag and the people folder appear or
        // vanish with their switches, and the caption quotes the tag.
        refresh();
    };
    // The handlers capture change by copy, as the local lambda is gone once this method returns.
    connect(m_waitingTag, &QCheckBox::toggled, this,
        [change](bool on) { change([on](WaitingSettings& s) { s.tagEnabled = on; }); });
    // The tag is passed on exactly as typed, without the trimming and hash removal that the global
    // filter tag gets.
    connect(m_waitingTagField, &QLineEdit::textEdited, this,
        [change](const QString& text) { change([text](WaitingSettings& s) { s.tag = text; }); });
    connect(m_mentions, &QCheckBox::toggled, this,
        [change](bool on) { change([on](WaitingSettings& s) { s.mentionsEnabled = on; }); });
    connect(m_links, &QCheckBox::toggled, this,
        [change](bool on) { change([on](WaitingSettings& s) { s.linksEnabled = on; }); });
    connect(m_peopleFolder, &QLineEdit::textEdited, this,
        [change](const QString& text) { change([text](WaitingSettings& s) { s.peopleFolder = text; }); });
}

void GeneralSettingsTab::buildQuickAdd()
{
    // Kept as a member because refreshHotkey rewrites the footer of this group.
    m_quickAddGroup = addGroup(QStringLiteral("Quick add"));
    m_recorder = new QKeySequenceEdit;
    m_recorder->setClearButtonEnabled(true);
    m_recorder->setFixedWidth(160);
    m_quickAddGroup->addRow(new SettingsRow(QStringLiteral("Global hotkey"), m_recorder));
    m_hotkeyProblem = addCaption(m_quickAddGroup);
    m_hotkeyProblem->setWarning(true);
    m_hotkeyProblem->hide();
    // Brings the recorder's key presses and focus changes to eventFilter, which frees the global
    // shortcut and marks changes that come from typing.
    m_recorder->installEventFilter(this);
    // This signal marks the end of a recording. Storing on keySequenceChanged instead would save a
    // sequence that is still being typed.
    connect(m_recorder, &QKeySequenceEdit::editingFinished, this, &GeneralSettingsTab::recordShortcut);
    connect(m_recorder, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& sequence) {
        // The clear button empties the recorder: the shortcut is removed. (A key press that starts recording
        // empties it too; that is not a removal.)
        if (!m_syncing && !m_inRecorderKey && sequence.isEmpty())
            clearShortcut();
    });
    // Without a hotkey object there is nowhere to store a shortcut. The row stays visible, and
    // refreshHotkey adds the reason to the footer.
    if (!m_deps.hotkey)
        m_recorder->setEnabled(false);
}

void GeneralSettingsTab::buildPlanToday()
{
    SettingsGroup* group = addGroup(QStringLiteral("Plan today"));
    m_morningPrompt = addSwitch(group, QStringLiteral("Offer to plan the day each morning"));
    addCaption(group)->setCaption(QStringLiteral(
        "The first time you open the app each day, Today offers to walk you through tasks that slipped from earlier "
        "days. “Plan today” in the Today header works either way."));
    connect(m_morningPrompt, &QCheckBox::toggled, this, [this](bool on) {
        // A failed save ends here, with the switch already put back by store, so the banner is not
        // touched for a setting that did not change.
        if (m_syncing || !store(Keys::planTodayMorningPrompt, on))
            return;
        // Turning it off takes down a banner already offered this morning.
        if (!on && m_deps.plan)
            m_deps.plan->setShowPlanBanner(false);
    });
}

void GeneralSettingsTab::buildNotifications()
{
    SettingsGroup* group = addGroup(QStringLiteral("Notifications"));
    m_notificationButton
        = new AuroraButton(QStringLiteral("Open Notification Settings"), false, false, nullptr, m_deps.style);
    // The lookup is done once, while the tab is being built, and its result serves both the
    // enabled state and the click. A settings program installed later is not noticed by this tab.
    m_notificationLauncher = notificationSettingsLauncher(m_deps.findExecutable);
    if (!m_notificationLauncher) {
        m_notificationButton->setEnabled(false);
        m_notificationButton->setToolTip(noNotificationSettingsReason());
    }
    group->addButton(m_notificationButton, AuroraButton::kRingRoom);
    connect(m_notificationButton, &QAbstractButton::clicked, this, [this] {
        if (m_notificationLauncher)
            m_deps.launch(*m_notificationLauncher);
    });

    m_reminderTime = new QTimeEdit;
    m_reminderTime->setDisplayFormat(DateFormat::shortTimePattern());
    m_reminderTime->setFixedWidth(110);
    group->addRow(new SettingsRow(QStringLiteral("Remind me at"), m_reminderTime));
    m_reminderCaption = addCaption(group);
    connect(m_reminderTime, &QTimeEdit::timeChanged, this, [this](const QTime& time) {
        if (m_syncing)
            return;
        // Picking 18:30 stores 18 * 60 + 30 = 1110. Rescheduling comes after the save, and only
        // when it succeeded, so that it works from the new minute.
        if (store(Keys::reminderMinuteOfDay, qint64(reminderMinuteFromTime(time))))
            m_deps.state.rescheduleNotifications();
    });
}

void GeneralSettingsTab::buildSearch()
{
    SettingsGroup* group = addGroup(QStringLiteral("Search"));
    m_searchIndexing = addSwitch(group, QStringLiteral("Show tasks in desktop search"));
    addCaption(group)->setCaption(QStringLiteral(
        "Keeps an index file of your open tasks for desktop search and `zembra search`: title, tags, heading and due "
        "date only — never notes or completed tasks. Only you can read the file. Turning this off removes them."));
    connect(m_searchIndexing, &QCheckBox::toggled, this, [this](bool on) {
        // The order of the test matters: during a refresh nothing is stored, and after a failed
        // save the index is left as it was.
        if (!m_syncing && store(Keys::spotlightIndexing, on))
            m_deps.state.reindexSpotlight();
    });
}

void GeneralSettingsTab::buildPrivacy()
{
    SettingsGroup* group = addGroup(QStringLiteral("Privacy"));
    m_telemetry = addSwitch(group, QStringLiteral("Share anonymous usage & crash reports"));
    addCaption(group)->setCaption(QStringLiteral("Helps fix crashes and see which features are used. Never collects "
                                                 "your tasks, notes, vault paths, or personal information."));
    connect(m_telemetry, &QCheckBox::toggled, this, [this](bool on) {
        // The preference is stored first, and telemetry itself is switched only if that worked.
        if (m_syncing || !store(Keys::telemetryEnabled, on))
            return;
        // A refusal is reported only when telemetry is running. While it has not started, the
        // stored preference is all that changes.
        if (!m_deps.telemetry.setEnabled(on) && m_deps.telemetry.isStarted())
            reportNotSaved();
    });
}

void GeneralSettingsTab::buildDemo()
{
    m_demoGroup = addGroup(QStringLiteral("Demo"));
    m_demoMode = addSwitch(m_demoGroup, QStringLiteral("Use bundled demo vault"));
    addCaption(m_demoGroup)->setCaption(QStringLiteral("Loads a sample vault with realistic tasks."));
    m_resetDemo = new AuroraButton(QStringLiteral("Reset demo vault"), false, false, nullptr, m_deps.style);
    m_demoGroup->addButton(m_resetDemo, AuroraButton::kRingRoom);
    m_resetCaption = addCaption(m_demoGroup);
    m_resetCaption->setCaption(QStringLiteral(
        "Rewrites the sample notes with dates relative to today, including a few overdue tasks for Plan today."));
    connect(m_demoMode, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_syncing)
            setDemoMode(on);
    });
    connect(m_resetDemo, &QAbstractButton::clicked, this, [this] {
        // The notes are rewritten before the vaults are set up again, so the reload does not run
        // on the old ones.
        m_deps.demoMode.resetDemoVault();
        m_deps.state.bootstrapVaults();
    });
}

void GeneralSettingsTab::buildVersion()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_version = new ClickableLabel(buildVersionText());
    m_version->setTextFormat(Qt::PlainText);
    m_version->setAlignment(Qt::AlignCenter);
    m_version->setFont(makeFont(FontToken::caption));
    m_unlockHint = new QLabel;
    m_unlockHint->setTextFormat(Qt::PlainText);
    m_unlockHint->setAlignment(Qt::AlignCenter);
    m_unlockHint->setFont(makeFont(FontToken::caption));
    layout->addWidget(m_version);
    layout->addWidget(m_unlockHint);
    m_pane->addGroup(box);
    // Connects to the member, which keeps the count between taps and works the developer switch.
    connect(m_version, &ClickableLabel::clicked, this, &GeneralSettingsTab::tapVersion);
    // Without a style of its own the tab follows the shared one. The pointer is captured by the
    // lambda below, and the connection ends when either the style or this tab is destroyed.
    StyleState* style = m_deps.style ? m_deps.style : &StyleState::shared();
    auto colour = [this, style] {
        const Appearance appearance = style->appearance();
        QPalette palette = m_version->palette();
        palette.setColor(QPalette::WindowText, ColorToken::inkSecondary().resolve(appearance));
        m_version->setPalette(palette);
        // The hint uses the same ink at 60 percent opacity, so it looks fainter than the version
        // text in light and dark alike. It is worked out anew on each change of style.
        QColor tertiary = ColorToken::inkSecondary().resolve(appearance);
        tertiary.setAlphaF(0.6);
        palette.setColor(QPalette::WindowText, tertiary);
        m_unlockHint->setPalette(palette);
    };
    connect(style, &StyleState::changed, this, colour);
    // The signal reports later changes only, so the first colouring has to be done by hand.
    colour();
}

// ---- Showing the stored values

void GeneralSettingsTab::refresh()
{
    // The earlier value is kept and put back instead of plain false, because these calls nest.
    // refresh calls refreshHotkey, which sets the flag too; if that reset it to false, the
    // setChecked calls further down would be taken for edits and stored.
    const bool wasSyncing = m_syncing;
    m_syncing = true;
    AppState& state = m_deps.state;
    m_swatches->setSelection(state.theme());
    m_completionSound->setChecked(m_deps.preferences.get(Keys::completionSound));

    const QString mode = m_deps.preferences.get(Keys::detailMode);
    // A stored value that matches no entry gives -1. The picker then shows the first entry, and
    // the stored value stays as it is until the user chooses.
    const int modeIndex = m_detailMode->findData(mode);
    m_detailMode->setCurrentIndex(modeIndex >= 0 ? modeIndex : 0);

    const ParserSettings& parser = state.parserSettings();
    m_alternateBullets->setChecked(parser.allowAlternateBullets);
    m_todoTagged->setChecked(parser.includeTodoTaggedLines);
    // The field keeps what is being typed while it stands for the tag in use.
    if (normalizedFilterTag(m_filterTag->text()) != parser.globalFilterTag)
        m_filterTag->setText(parser.globalFilterTag.value_or(QString()));

    refreshWaiting();
    refreshHotkey();

    m_morningPrompt->setChecked(m_deps.preferences.get(Keys::planTodayMorningPrompt));
    // Read as stored, of whatever type: a number written by other means still counts.
    const QVariant storedMinute = m_deps.preferences.contains(Keys::reminderMinuteOfDay)
        ? m_deps.preferences.value(Keys::reminderMinuteOfDay.name())
        : QVariant(Keys::reminderMinuteOfDay.defaultValue());
    // Converted leniently, so an unusable stored value shows as 09:00. Nothing is written back:
    // setTime below emits timeChanged, but m_syncing is set.
    const QTime reminder = reminderTimeFromStored(storedMinute);
    m_reminderTime->setTime(reminder);
    m_reminderCaption->setPlainCaption(reminderCaption(reminder, QLocale()));

    m_searchIndexing->setChecked(m_deps.preferences.get(Keys::spotlightIndexing));
    m_telemetry->setChecked(m_deps.preferences.get(Keys::telemetryEnabled));

    // The preference decides here, not whether the demo vault is active at the moment. The reset
    // button and its caption make sense only with the switch on, so they follow it.
    const bool demoOn = m_deps.preferences.get(Keys::demoModeEnabled);
    m_demoMode->setChecked(demoOn);
    m_resetDemo->setVisible(demoOn);
    m_resetCaption->setVisible(demoOn);
    refreshVersion();
    m_syncing = wasSyncing;
}

// Relies on refresh having set m_syncing, as it has no guard of its own. Called without it, the
// setChecked calls would run the change handlers and store the settings again.
void GeneralSettingsTab::refreshWaiting()
{
    const WaitingSettings& waiting = m_deps.state.waitingSettings();
    m_waitingTag->setChecked(waiting.tagEnabled);
    // Setting the text moves the cursor to the end. This runs after every typed character, so
    // equal text is left alone and the user can go on typing in the middle of the tag.
    if (m_waitingTagField->text() != waiting.tag)
        m_waitingTagField->setText(waiting.tag);
    // The field is hidden, not cleared, so the tag is still there when the switch is turned on
    // again.
    m_waitingTagRow->setVisible(waiting.tagEnabled);
    m_mentions->setChecked(waiting.mentionsEnabled);
    m_links->setChecked(waiting.linksEnabled);
    if (m_peopleFolder->text() != waiting.peopleFolder)
        m_peopleFolder->setText(waiting.peopleFolder);
    m_peopleFolderRow->setVisible(waiting.linksEnabled);
    m_waitingCaption->setPieces(waitingCaption(waiting.tag));
}

// Unlike refreshWaiting this sets m_syncing itself, because it also runs on its own: when the
// hotkey reports that it was applied, and after a shortcut is recorded or cleared.
void GeneralSettingsTab::refreshHotkey()
{
    const bool wasSyncing = m_syncing;
    m_syncing = true;
    QString footer = QStringLiteral("Triggers the quick-add panel from any app. Defaults to ")
        + shortcutDisplayText(QString::fromLatin1(QuickAddHotkey::kDefault)) + u'.';
    QString problem;
    if (m_deps.hotkey) {
        const std::optional<QString> shortcut = m_deps.hotkey->shortcut();
        // No stored shortcut shows as an empty recorder.
        const QKeySequence shown
            = shortcut ? QKeySequence::fromString(*shortcut, QKeySequence::PortableText) : QKeySequence();
        // While recording, the recorder shows what is being typed.
        if (!m_recorder->hasFocus() && m_recorder->keySequence() != shown)
            m_recorder->setKeySequence(shown);
        const GlobalHotkey::Status status = m_deps.hotkey->status();
        // These two states concern the chosen keys, so they appear as a warning under the
        // recorder. Missing support does not depend on the keys and goes into the footer instead.
        if (status == GlobalHotkey::Status::Taken || status == GlobalHotkey::Status::Invalid)
            problem = m_deps.hotkey->sentence();
    }
    // A missing hotkey object and one that cannot work on this desktop read the same to the user.
    if (!m_deps.hotkey || !m_deps.hotkey->isSupported())
        footer += u' ' + GlobalHotkey::statusSentence(GlobalHotkey::Status::Unsupported, QString());
    m_quickAddGroup->setFooter(footer);
    m_hotkeyProblem->setPlainCaption(problem);
    m_hotkeyProblem->setVisible(!problem.isEmpty());
    m_syncing = wasSyncing;
}

// Uses the tap count and the stored switch, so it serves a full refresh and a single tap alike.
// The demo group exists all the time and is merely hidden while the developer options are locked.
void GeneralSettingsTab::refreshVersion()
{
    const bool unlocked = m_deps.preferences.get(Keys::devUnlocked);
    m_demoGroup->setVisible(unlocked);
    const std::optional<QString> hint = unlockHint(m_versionTaps, unlocked);
    m_unlockHint->setText(hint.value_or(QString()));
    m_unlockHint->setVisible(hint.has_value());
}

// ---- Storing

void GeneralSettingsTab::reportNotSaved()
{
    m_saveProblem->setPlainCaption(settingNotSavedSentence());
    m_saveProblem->show();
}

// Switches between the demo vault and the real ones; also used when the developer options are
// hidden.
void GeneralSettingsTab::setDemoMode(bool on)
{
    // The sample notes are created before the switch is stored, so a stored "on" has a vault to
    // load. Turning the mode off needs no notes.
    if (on)
        m_deps.demoMode.seedDemoVault();
    // If the save fails, store has already put the checkbox back, and the vaults in use stay as
    // they are.
    if (!store(Keys::demoModeEnabled, on))
        return;
    // The mode has to be set before the vaults are set up again, so that this happens under the
    // new mode.
    m_deps.demoMode.setActive(on);
    m_deps.state.bootstrapVaults();
    refresh();
}

void GeneralSettingsTab::tapVersion()
{
    // The qualifier is needed because this member has the same name and would hide the free
    // function.
    const DeveloperUnlockStep step = zembra::tapVersion(m_versionTaps);
    // The count is updated before anything is stored, since a failed save refreshes the page and
    // the hint must not show the old count.
    m_versionTaps = step.taps;
    if (step.flipped) {
        const bool unlocked = !m_deps.preferences.get(Keys::devUnlocked);
        // Demo mode is ended only after the locked state was really saved. If the save fails, the
        // demo group stays visible and its switch can still be used. Unlocking leaves demo mode
        // alone.
        if (store(Keys::devUnlocked, unlocked) && !unlocked && m_deps.preferences.get(Keys::demoModeEnabled)) {
            // Hiding the developer options always brings the real vaults back.
            setDemoMode(false);
        }
    }
    refreshVersion();
}

// ---- The shortcut recorder

bool GeneralSettingsTab::eventFilter(QObject* watched, QEvent* event)
{
    // The flag is up for as long as the recorder handles the key. The recorder empties itself when
    // a new recording starts, and without the flag that would reach clearShortcut and delete the
    // stored shortcut.
    if (watched == m_recorder && event->type() == QEvent::KeyPress && !m_inRecorderKey) {
        // The recorder handles the key here, so what it does meanwhile is known to come from typing.
        const QScopedValueRollback<bool> typing(m_inRecorderKey, true);
        // Calling event directly does not pass through the event filters again. Returning true
        // then stops the normal delivery, which would handle the same key twice.
        watched->event(event);
        return true;
    }
    if (watched == m_recorder && m_deps.hotkey) {
        // While the recorder has the keyboard the global shortcut is let go, so its keys can be recorded.
        if (event->type() == QEvent::FocusIn)
            m_deps.hotkey->suspend();
        else if (event->type() == QEvent::FocusOut)
            m_deps.hotkey->resume();
    }
    // Focus events are only observed, so they go on to the recorder as usual.
    return QWidget::eventFilter(watched, event);
}

void GeneralSettingsTab::recordShortcut()
{
    if (!m_deps.hotkey)
        return;
    // The recorder takes up to four chords; the shortcut is the first.
    const QString chord = firstChord(m_recorder->keySequence());
    // An empty recording leaves the stored shortcut alone; removing it is the work of
    // clearShortcut.
    if (chord.isEmpty())
        return;
    {
        const bool wasSyncing = m_syncing;
        m_syncing = true;
        // Cuts what is shown down to what will be stored: after "Ctrl+K, Ctrl+T" the recorder
        // reads "Ctrl+K". The signal this causes is covered by m_syncing.
        m_recorder->setKeySequence(QKeySequence::fromString(chord, QKeySequence::PortableText));
        m_syncing = wasSyncing;
    }
    if (!m_deps.hotkey->store(chord))
        reportNotSaved();
    // Recording is over: the keys are grabbed again, and a refused grab is said under the recorder.
    m_deps.hotkey->resume();
    // Must come before refreshHotkey, which does not overwrite a recorder that has the focus.
    // Losing the focus also makes the event filter call resume once more, so resume has to put up
    // with a second call.
    m_recorder->clearFocus();
    refreshHotkey();
}

void GeneralSettingsTab::clearShortcut()
{
    if (!m_deps.hotkey)
        return;
    // An empty optional stands for "no shortcut", which refreshHotkey later shows as an empty
    // recorder.
    if (!m_deps.hotkey->store(std::nullopt))
        reportNotSaved();
    // Ends the suspension that began when the recorder got the focus, even if the focus is still
    // there after the clear button was used.
    m_deps.hotkey->resume();
    refreshHotkey();
}

} // namespace zembra
