#pragma once

#include "state/AppTheme.h"
#include "vaults/VaultManager.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

namespace zembra {

class Clock;

// The texts and decisions of the first-run flow, free of widgets so they can be checked as tables.
namespace onboarding {

enum class Step { Welcome = 0, Location = 1, Found = 2, FirstTask = 3, AllSet = 4 };
constexpr int kStepCount = 5;
std::optional<Step> stepFromRaw(int raw);
// "Step 2 of 5": what the step indicator says to accessibility.
QString stepDotsLabel(int current);

// The place the user chose.
struct Found {
    QString vaultId;
    QString name;
    bool isObsidian = false;
    bool addedManually = false; // the flow itself added this folder as a new vault
    std::optional<QString> createdFolder; // the folder the flow created
    bool wroteInbox = false; // the flow wrote Inbox.md into the created folder
    QDateTime started; // when the choice was completed; the scan time runs from here
};

struct Counts {
    int open = 0;
    int dueToday = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

// A piece of a text line: the flow's own words plain, the user's names bold, paths monospaced. Always shown as
// plain text.
struct TextRun {
    enum class Kind { Plain, Bold, Mono };
    QString text;
    Kind kind = Kind::Plain;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};
using TextRuns = QList<TextRun>;
QString joined(const TextRuns& runs);

// ---- Welcome
QString welcomeText();

// ---- Location
struct ChoiceTile {
    enum class Action { StartFresh, ChooseFolder, ObsidianAccess };
    QString art;
    bool hero = false;
    QString title;
    QString detail;
    std::optional<QString> badge;
    QString button;
    bool primary = false;
    Action action = Action::StartFresh;
};
// The three tiles, left to right. There is no cloud drive on this platform: the start-fresh tile always offers a
// folder in Documents.
QList<ChoiceTile> locationTiles(AppTheme theme, std::optional<int> obsidianVaultCount);
std::optional<QString> obsidianBadge(std::optional<int> obsidianVaultCount);

// What the Obsidian tile does once the registry can be read: proceed with a usable vault (the one Obsidian has
// open, else the first when none waits for a grant), else ask again for the folder of the open one (or the first
// waiting), else nothing.
struct ObsidianChoice {
    std::optional<QString> proceedWith;
    std::optional<PermissionEntry> regrant;
};
ObsidianChoice chooseObsidianVault(
    const QList<Vault>& registryVaults, const QList<PermissionEntry>& needingPermission, const std::optional<QString>& openId);

// ---- Found
QString foundTitle(const Found& found);
// "in under a second", "in 3 seconds" (halves rounded away from zero).
QString scanTimeText(double seconds);
TextRuns foundSubtitle(const Found& found, std::optional<double> scanSeconds, const QString& homePath);
QString placeDetail(bool isObsidian);
QString placePill(bool isObsidian);

// ---- First task
QString trimBlanks(const QString& text); // spaces and tabs at both ends
bool canAddFirstTask(const QString& text);
TextRuns targetLine(const QString& targetLabel);
struct Preview {
    QString fileName;
    QString line;
    bool placeholder = false;
    friend bool operator==(const Preview&, const Preview&) = default;
};
Preview firstTaskPreview(const QString& text, const QString& targetLabel, const Clock& clock);
QString firstTaskPlaceholder();

// ---- All set
// "**name** is ready: 3 open tasks, 1 due today."; none without a place.
std::optional<TextRuns> readyLine(const std::optional<Found>& found, const std::optional<Counts>& counts,
    const QLocale& locale = QLocale());

// The quick-add shortcut as the flow reads it.
struct QuickAddHotkey {
    std::optional<QString> shortcut; // portable key-sequence text; none when the user removed it
    bool registered = true;
    QString sentence; // why it is not in place (how to bind "zembra --quick-add" where shortcuts are unsupported)
};
// "Ctrl+Alt+Super+T": the portable text in this desktop's words.
QString hotkeyDisplayText(const QString& portable);
std::optional<QString> hotkeyLine(const QuickAddHotkey& hotkey);

} // namespace onboarding
} // namespace zembra
