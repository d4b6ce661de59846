/*
 * Turns the flow's state into the words, tiles and choices that the first-run pages show, using
 * free functions that keep no state of their own. Lines that mix fonts are built as lists of runs,
 * so names and paths travel as separate pieces and not as markup. Numbers that are not known yet
 * stay optional: a missing one gives no badge or a different sentence, not a zero. The button
 * check and the preview of the first task share one trimming function, so both agree on what
 * counts as empty.
 */
#include "setup/OnboardingRules.h"

#include "app/style/Theme.h"
#include "index/StarterFolder.h"
#include "platform/Clock.h"
#include "platform/KeyBindings.h"

#include <QFileInfo>
#include <QStringList>
#include <cmath>

namespace zembra::onboarding {

std::optional<Step> stepFromRaw(int raw)
{
    // The range is checked before the cast, so a number outside 0 to 4 gives no step instead of an
    // enum value that no switch handles.
    if (raw < 0 || raw >= kStepCount)
        return std::nullopt;
    return Step(raw);
}

QString stepDotsLabel(int current)
{
    return QStringLiteral("Step %1 of %2").arg(current + 1).arg(kStepCount);
}

QString joined(const TextRuns& runs)
{
    QString text;
    for (const TextRun& run : runs)
        text += run.text;
    return text;
}

QString welcomeText()
{
    return QStringLiteral(
        "Your tasks, in plain Markdown files.\nSame files, same checkboxes, same Tasks emoji as Obsidian.");
}

std::optional<QString> obsidianBadge(std::optional<int> count)
{
    // No count and a count of zero differ: the first gives no badge at all, the second reads "0
    // vaults found".
    if (!count)
        return std::nullopt;
    if (*count == 1)
        return QStringLiteral("1 vault found");
    return QString::number(*count) + QStringLiteral(" vaults found");
}

QList<ChoiceTile> locationTiles(AppTheme theme, std::optional<int> obsidianVaultCount)
{
    // The order is relied on outside this function: OnboardingView reads the Obsidian badge at
    // index 2.
    return {
        { themedAssetName(QStringLiteral("FirstRunStartFresh"), theme), true, QStringLiteral("Start fresh"),
            QStringLiteral("A Tasks folder in Documents, with an Inbox to get going."), std::nullopt,
            QStringLiteral("Create Folder…"), true, ChoiceTile::Action::StartFresh },
        { QStringLiteral("FirstRunFolder"), false, QStringLiteral("Use a folder"),
            QStringLiteral("Any folder of Markdown files, including an Obsidian vault."), std::nullopt,
            QStringLiteral("Choose…"), false, ChoiceTile::Action::ChooseFolder },
        { QStringLiteral("FirstRunVault"), false, QStringLiteral("My Obsidian vaults"),
            QStringLiteral("Allow access to Obsidian’s settings and every vault shows up."),
            obsidianBadge(obsidianVaultCount), QStringLiteral("Allow Access…"), false,
            ChoiceTile::Action::ObsidianAccess },
    };
}

ObsidianChoice chooseObsidianVault(
    const QList<Vault>& registryVaults, const QList<PermissionEntry>& needing, const std::optional<QString>& openId)
{
    ObsidianChoice choice;
    // The open vault wins even while others wait for a grant: with A and B readable, B open and C
    // waiting, the result is B and C is not asked for.
    if (openId) {
        for (const Vault& vault : registryVaults) {
            if (vault.id == *openId) {
                choice.proceedWith = vault.id;
                return choice;
            }
        }
    }
    // With nothing waiting, the first readable vault will do; if that list is empty too, both
    // fields stay empty.
    if (needing.isEmpty()) {
        if (!registryVaults.isEmpty())
            choice.proceedWith = registryVaults.first().id;
        return choice;
    }
    // Waiting entries now come before readable vaults that are not open: with A readable, B
    // waiting and nothing open, B is asked for and A is not used. The first entry stands unless
    // the open vault is among those waiting.
    choice.regrant = needing.first();
    if (openId) {
        for (const PermissionEntry& entry : needing) {
            if (entry.id == *openId) {
                choice.regrant = entry;
                break;
            }
        }
    }
    return choice;
}

QString foundTitle(const Found& found)
{
    return found.createdFolder ? QStringLiteral("Your folder is ready") : QStringLiteral("Found your notes");
}

QString scanTimeText(double seconds)
{
    // Handled apart so that a quick scan does not round down to "in 0 seconds".
    if (seconds < 1)
        return QStringLiteral("in under a second");
    // std::round rounds halves away from zero.
    return QStringLiteral("in %1 seconds").arg(qint64(std::round(seconds)));
}

TextRuns foundSubtitle(const Found& found, std::optional<double> scanSeconds, const QString& homePath)
{
    using K = TextRun::Kind;
    // A folder the flow created is described by its path and leaves the scan time out, even when
    // one is known.
    if (found.createdFolder) {
        if (found.wroteInbox) {
            const QString inbox = *found.createdFolder + QLatin1Char('/') + StarterFolder::inboxFileName;
            return { { QStringLiteral("Created "), K::Plain },
                { StarterFolder::starterFolderDisplayPath(inbox, homePath), K::Mono },
                { QStringLiteral(" with three example tasks."), K::Plain } };
        }
        return { { QStringLiteral("Your tasks live in "), K::Plain },
            { StarterFolder::starterFolderDisplayPath(*found.createdFolder, homePath), K::Mono },
            { QStringLiteral("."), K::Plain } };
    }
    // The missing scan time is what marks a scan as still running; with 2.6 the line changes from
    // "Reading" to "Read … in 3 seconds."
    if (!scanSeconds)
        return { { QStringLiteral("Reading "), K::Plain }, { found.name, K::Bold }, { QStringLiteral("…"), K::Plain } };
    return { { QStringLiteral("Read "), K::Plain }, { found.name, K::Bold },
        { QStringLiteral(" ") + scanTimeText(*scanSeconds) + QStringLiteral("."), K::Plain } };
}

QString placeDetail(bool isObsidian)
{
    return isObsidian ? QStringLiteral("Obsidian vault · notes open in Obsidian · daily notes follow its settings")
                      : QStringLiteral("Folder · notes open in your default Markdown app");
}

QString placePill(bool isObsidian)
{
    return isObsidian ? QStringLiteral("Obsidian vault detected") : QStringLiteral("Plain folder");
}

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Narrower than QString::trimmed(): line breaks and no-break spaces count as text here.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    // On text of blanks only, `begin` runs up to `end`, the second loop does nothing and the
    // result is empty. For two spaces, "a" and a tab, `begin` stops at 2 and `end` at 3, leaving
    // "a".
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool canAddFirstTask(const QString& text)
{
    return !trimBlanks(text).isEmpty();
}

TextRuns targetLine(const QString& targetLabel)
{
    using K = TextRun::Kind;
    return { { QStringLiteral("Saved in "), K::Plain }, { targetLabel, K::Mono },
        { QStringLiteral(". That’s it: a line in a Markdown file."), K::Plain } };
}

QString firstTaskPlaceholder()
{
    return QStringLiteral("e.g. Call the plumber 📅 tomorrow ⏫");
}

Preview firstTaskPreview(const QString& text, const QString& targetLabel, const Clock& clock)
{
    Preview preview;
    // The label is read as a path and only its last part is kept: "Tasks/Inbox.md" shows as
    // "Inbox.md".
    preview.fileName = QFileInfo(targetLabel).fileName();
    const QString trimmed = trimBlanks(text);
    if (trimmed.isEmpty()) {
        preview.line = QStringLiteral("- [ ] …");
        preview.placeholder = true;
    } else {
        preview.line = QStringLiteral("- [ ] ") + StarterFolder::prepareFirstTaskText(trimmed, clock);
    }
    return preview;
}

std::optional<TextRuns> readyLine(
    const std::optional<Found>& found, const std::optional<Counts>& counts, const QLocale& locale)
{
    using K = TextRun::Kind;
    if (!found)
        return std::nullopt;
    if (!counts)
        return TextRuns { { found->name, K::Bold }, { QStringLiteral(" is ready."), K::Plain } };
    // Formatted by the locale first, so 1200 reads "1,200" in US English; the plural is still
    // chosen from the number itself.
    const QString open = locale.toString(counts->open);
    const QString due = locale.toString(counts->dueToday);
    const QString tasks = counts->open == 1 ? QStringLiteral("task") : QStringLiteral("tasks");
    return TextRuns { { found->name, K::Bold },
        { QStringLiteral(" is ready: %1 open %2, %3 due today.").arg(open, tasks, due), K::Plain } };
}

QString hotkeyDisplayText(const QString& portable)
{
    return keys::displayText(portable);
}

std::optional<QString> hotkeyLine(const QuickAddHotkey& hotkey)
{
    // A shortcut of white space only is treated like a removed one.
    if (!hotkey.shortcut || hotkey.shortcut->trimmed().isEmpty())
        return std::nullopt;
    // A shortcut that is not in place must not be advertised, so its explanation takes the line,
    // or no line appears if there is none.
    if (!hotkey.registered)
        return hotkey.sentence.isEmpty() ? std::nullopt : std::optional<QString>(hotkey.sentence);
    return QStringLiteral("Press ") + hotkeyDisplayText(*hotkey.shortcut)
        + QStringLiteral(" in any app to add a task.");
}

} // namespace zembra::onboarding
