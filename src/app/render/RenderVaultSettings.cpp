/*
 * Copies a folder of notes twice into a temporary directory, lists both copies as vaults in a
 * private app state, and builds a settings tab or a smart-list editor over one of them. The state
 * name picks the vault, the values stored beforehand and the widget. The order matters: setUp()
 * has to find both vaults before select() can scan one, and preferences and lists are written
 * before the widget that shows them exists. A failed step gives a reason in `problem` and returns
 * null; dropping the scene also removes the temporary copies.
 */
#include "RenderVaultSettings.h"

#include "RenderAppState.h"

#include "app/style/StyleState.h"
#include "engine/TaskInsertion.h"
#include "index/DailyNoteResolver.h"
#include "platform/FileUrl.h"
#include "platform/Preferences.h"
#include "setup/SmartListEditor.h"
#include "setup/VaultSettingsTab.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace zembra {

namespace {

// What the settings window gives each tab.
constexpr QSize kSettingsContent { 500, 400 };

// Copies file by file, creating the parent folders as it goes, and stops at the first failure with
// whatever was already copied left in place. QFile::copy does not overwrite, so a target file that
// already exists counts as a failure.
bool copyFolder(const QString& from, const QString& to, bool withObsidian)
{
    // The Hidden flag matters: without it the iterator would pass over dot folders, and the
    // Obsidian copy would lose its .obsidian settings.
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(from).relativeFilePath(file);
        // The test is on the relative path and includes the slash, so it drops the top-level
        // folder's contents: ".obsidian/app.json" is skipped, while "Work/.obsidian/app.json" is
        // still copied.
        if (!withObsidian && relative.startsWith(QLatin1String(".obsidian/")))
            continue;
        const QString target = to + QLatin1Char('/') + relative;
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    // A source without files never reaches the mkpath in the loop, so the destination is created
    // here and still exists as an empty folder.
    return QDir().mkpath(to);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // The source folder may have no .obsidian folder, in which case QFile could not create a file
    // inside it. A failure here shows up as a failed open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Two folders the app knows (an Obsidian vault and a plain folder, both copies of the vault folder) and the
// state over them; the widget goes before the state.
class SettingsScene : public RenderScene {
public:
    explicit SettingsScene(const QDate& today)
        : RenderScene(nullptr)
        , m_app(today)
    {
    }
    // The base class owns m_widget and would destroy it after m_app. Resetting it here lets the
    // widget go while the state it was built on still exists.
    ~SettingsScene() override { m_widget.reset(); }

    bool setUp(const QString& vaultDir, QString& problem)
    {
        const QString notes = m_folders.filePath(QStringLiteral("Notes"));
        const QString reading = m_folders.filePath(QStringLiteral("Reading list"));
        // The JSON is written after the copy and replaces any daily-notes.json that came with the
        // source, so the Obsidian vault has the same daily-note folder, Journal, whatever folder
        // was passed in.
        if (!copyFolder(vaultDir, notes, true) || !copyFolder(vaultDir, reading, false)
            || !writeFile(notes + QStringLiteral("/.obsidian/daily-notes.json"),
                R"({"folder":"Journal","format":"YYYY-MM-DD"})")) {
            problem = QStringLiteral("cannot copy the vault folder");
            return false;
        }
        AppState& state = m_app.state();
        state.addManualVault(fileUrl(notes));
        state.addManualVault(fileUrl(reading));
        // The ids belong to the app state, so the vaults are found again by comparing URLs made
        // with the same fileUrl() call that registered them. An id still empty after the loop
        // means that copy was not listed.
        for (const Vault& vault : state.vaults()) {
            if (vault.path == fileUrl(notes))
                m_obsidian = vault;
            else if (vault.path == fileUrl(reading))
                m_folder = vault;
        }
        if (m_obsidian.id.isEmpty() || m_folder.id.isEmpty()) {
            problem = QStringLiteral("the copied folders are not listed as vaults");
            return false;
        }
        return true;
    }
    bool select(const Vault& vault) { return m_app.selectAndScan(vault); }

    AppState& state() { return m_app.state(); }
    Preferences& preferences() { return m_app.preferences(); }
    const Vault& obsidian() const { return m_obsidian; }
    const Vault& folder() const { return m_folder; }
    void setWidget(QWidget* widget)
    {
        // The scene takes ownership of the widget. The callback replaces any earlier one and runs
        // later, through RenderScene::prepare().
        m_widget.reset(widget);
        // Nested layouts and the scroll area settle over several rounds of posted events.
        m_prepare = [] {
            for (int round = 0; round < 4; ++round) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        };
    }

private:
    RenderAppState m_app;
    QTemporaryDir m_folders;
    Vault m_obsidian;
    Vault m_folder;
};

// Gives the tab a parent of the fixed content size with no margins, so it is laid out as 500 by
// 400. The host owns the tab, and the caller owns the host.
QWidget* settingsHost(VaultSettingsTab* tab)
{
    auto* host = new QWidget;
    host->setFixedSize(kSettingsContent);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    tab->setParent(host);
    layout->addWidget(tab);
    return host;
}

} // namespace

const QStringList& vaultSettingsStates()
{
    static const QStringList states { QStringLiteral("settings-vault-obsidian"),
        QStringLiteral("settings-vault-obsidian-override"), QStringLiteral("settings-vault-folder"),
        QStringLiteral("smartlist-new"), QStringLiteral("smartlist-edit") };
    return states;
}

std::unique_ptr<RenderScene> renderVaultSettingsScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem)
{
    if (vaultDir.isEmpty() || !QDir(vaultDir).exists()) {
        problem = QStringLiteral("needs --vault DIR (a folder of notes)");
        return nullptr;
    }
    auto scene = std::make_unique<SettingsScene>(today);
    if (!scene->setUp(QDir(vaultDir).absolutePath(), problem))
        return nullptr;
    AppState& appState = scene->state();
    Preferences& preferences = scene->preferences();

    // One state uses the plain folder; the other names, including both smart-list ones, run on the
    // Obsidian copy.
    const bool folderState = state == QLatin1String("settings-vault-folder");
    if (!scene->select(folderState ? scene->folder() : scene->obsidian())) {
        problem = QStringLiteral("the vault's scan did not finish");
        return nullptr;
    }

    if (state.startsWith(QLatin1String("settings-vault"))) {
        // Dereferencing is fine here because select() has succeeded. The vault is copied, so its
        // id stays usable while the preferences below change.
        const Vault vault = *appState.selectedVault();
        if (state == QLatin1String("settings-vault-obsidian-override")) {
            // The vault's own configuration says Journal with the same date format, so the folder
            // name Daily is what sets the override apart in the picture. "settings-vault-obsidian"
            // takes neither branch and keeps the stored values untouched.
            DailyNoteResolver::setOverride(vault, preferences, QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"));
            TaskInsertionSettings::save(
                QStringLiteral("Should Do"), TaskWriter::InsertPosition::Top, vault.id, preferences);
        } else if (folderState) {
            TaskInsertionSettings::save(
                QStringLiteral("Tasks"), TaskWriter::InsertPosition::Bottom, vault.id, preferences);
        }
        auto* tab = new VaultSettingsTab(appState, nullptr, &style);
        scene->setWidget(settingsHost(tab));
        return scene;
    }

    // The editor: waiting markers on, so the Waiting picker shows.
    WaitingSettings waiting = appState.waitingSettings();
    waiting.tagEnabled = true;
    appState.setWaitingSettings(waiting);
    std::optional<SmartListDefinition> definition;
    if (state == QLatin1String("smartlist-edit")) {
        SmartListDefinition edited;
        edited.name = QStringLiteral("Client work");
        edited.folders = { QStringLiteral("Projects"), QStringLiteral("Areas/Home") };
        edited.tags = { QStringLiteral("work"), QStringLiteral("client") };
        edited.excludedTags = { QStringLiteral("someday") };
        edited.status = SmartListDefinition::StatusFilter::Any;
        edited.date = SmartListDefinition::DateFilter::Next7Days;
        edited.waiting = SmartListDefinition::WaitingFilter::NotWaiting;
        // The list is saved as well as handed to the editor, so the definition being edited also
        // exists in the app state.
        appState.listReader().saveSmartList(edited);
        definition = edited;
    } else {
        // A definition with default values stands for a new list. Any state name not matched
        // earlier ends up here too.
        definition = SmartListDefinition {};
    }
    // Events posted by the changes above are delivered before the editor is built, so it starts
    // from a settled state.
    QCoreApplication::processEvents();
    scene->setWidget(new SmartListEditor(appState, definition, nullptr, &style));
    return scene;
}

} // namespace zembra
