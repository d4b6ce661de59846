#pragma once

#include "app/style/Tokens.h"
#include "planning/PlanReviewController.h"
#include "platform/PreferenceKey.h"
#include "platform/SearchIndex.h"
#include "system/NotificationScheduler.h"
#include "telemetry/TelemetryConfiguration.h"
#include "vaults/DemoModeManager.h"

#include <QKeySequence>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <functional>
#include <optional>

namespace zembra {

// The app-wide preferences the General settings edit. Each is declared, with the default every reader applies,
// by the library that reads it; only the developer switch belongs to this tab alone.
namespace GeneralSettingsKeys {
inline const PreferenceKey<bool>& demoModeEnabled = kDemoModeEnabled;
inline const PreferenceKey<QString>& detailMode = kDetailMode;
inline const PreferenceKey<bool> devUnlocked { "zmb.devUnlocked", false };
inline const PreferenceKey<bool>& completionSound = kCompletionSound;
inline const PreferenceKey<bool>& spotlightIndexing = kSpotlightIndexingEnabled;
inline const PreferenceKey<qint64>& reminderMinuteOfDay = NotificationScheduler::kReminderMinute;
inline const PreferenceKey<bool>& planTodayMorningPrompt = PlanReviewController::kMorningPrompt;
inline const PreferenceKey<bool>& telemetryEnabled = kTelemetryEnabled;
} // namespace GeneralSettingsKeys

// The entries of the "Show details" picker, in order: what is shown and the value stored.
struct DetailModeEntry {
    QString title;
    QString value;
};
const QList<DetailModeEntry>& detailModeEntries();

// The global filter tag as typed, made into the tag the parser uses: spaces and tabs trimmed from both ends, every
// "#" removed; nothing left means no tag.
std::optional<QString> normalizedFilterTag(const QString& typed);

// The time of day a reminder fires for the stored minute: whole minutes wrap around the day (-60 is 23:00, 1500
// is 01:00); a value that is not a whole number, or no value, gives 09:00.
QTime reminderTimeFromStored(const QVariant& stored);
// The minute of the day to store for a picked time (always 0 to 1439); an invalid time stores 09:00.
int reminderMinuteFromTime(const QTime& time);
// The caption under the reminder time, with the time in the locale's short style.
QString reminderCaption(const QTime& time, const QLocale& locale);

// The hint under the version text after `taps` taps (none below 4 and from 7 on).
std::optional<QString> unlockHint(int taps, bool devUnlocked);

// The developer unlock: seven taps on the version text flip the switch.
struct DeveloperUnlockStep {
    int taps = 0; // the count after this tap
    bool flipped = false; // the seventh tap: the switch flips and the count starts again
};
DeveloperUnlockStep tapVersion(int taps);

// "Zembra X (B)"; a missing or empty part reads "—".
QString versionText(const std::optional<QString>& version, const std::optional<QString>& build);
// The version text of this build (project version and the configured build number).
QString buildVersionText();

// A piece of a caption: plain text, or text shown as code.
struct CaptionPiece {
    QString text;
    bool code = false;
    friend bool operator==(const CaptionPiece&, const CaptionPiece&) = default;
};
// Splits a caption written with inline code between backticks into its pieces; an unpaired backtick stays text.
QList<CaptionPiece> inlineCodePieces(const QString& text);
// The pieces as rich text for a label: every piece escaped, code pieces in a monospaced font.
QString captionHtml(const QList<CaptionPiece>& pieces);
// The caption of the waiting group, with the tag exactly as typed.
QList<CaptionPiece> waitingCaption(const QString& tag);

// The program that opens the desktop's notification settings, run without a shell.
struct ProgramLaunch {
    QString program; // an absolute path
    QStringList arguments;
    friend bool operator==(const ProgramLaunch&, const ProgramLaunch&) = default;
};
// GNOME's settings when installed, else KDE's; none when neither is found. `findExecutable` answers an absolute
// path or an empty text, like QStandardPaths::findExecutable.
std::optional<ProgramLaunch> notificationSettingsLauncher(const std::function<QString(const QString&)>& findExecutable);
// The tooltip of the button when no launcher was found.
QString noNotificationSettingsReason();

// The quick-add shortcut as the settings show it (the desktop's notation), e.g. for the caption's default.
QString shortcutDisplayText(const QString& portable);
// The first chord of a recorded sequence (the recorder takes up to four), as portable text; empty for none.
QString firstChord(const QKeySequence& sequence);

// The one sentence for a setting that could not be saved.
QString settingNotSavedSentence();

} // namespace zembra
