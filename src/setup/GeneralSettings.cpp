/*
 * Turns stored preference values and typed input into what the General settings show, and picked
 * values back into what is stored. The functions read and write no preferences themselves: the
 * caller passes in the stored value, the tap count, the locale or the executable lookup and acts
 * on the result. Bad or missing input yields a default or an empty optional, so callers need no
 * error path. Captions with inline code go through CaptionPiece lists, which captionHtml turns
 * into rich text.
 */
#include "setup/GeneralSettings.h"

#include "platform/KeyBindings.h"
#include "setup/SettingsBuildInfo.h"

#include <QLocale>
#include <cmath>

namespace zembra {

const QList<DetailModeEntry>& detailModeEntries()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order matters beyond the picker: the tab selects entry 0 when the stored
    // value matches none.
    static const QList<DetailModeEntry> entries {
        { QStringLiteral("In the list"), QStringLiteral("card") },
        { QStringLiteral("Beside the list"), QStringLiteral("drawer") },
        { QStringLiteral("In a separate window"), QStringLiteral("window") },
    };
    return entries;
}

std::optional<QString> normalizedFilterTag(const QString& typed)
{
    qsizetype start = 0;
    qsizetype end = typed.size();
    // Only space and tab count as blank here; other white space stays part of the tag.
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(typed.at(start)))
        ++start;
    while (end > start && blank(typed.at(end - 1)))
        --end;
    QString tag = typed.mid(start, end - start);
    // Hashes go from the middle as well: " #a/#b " is trimmed to "#a/#b" and becomes "a/b". A lone
    // "#" ends up empty and so means no tag.
    tag.remove(u'#');
    if (tag.isEmpty())
        return std::nullopt;
    return tag;
}

QTime reminderTimeFromStored(const QVariant& stored)
{
    const QTime fallback(9, 0);
    qint64 minutes = 0;
    // The stored type decides, not whether the value could be converted: the text "540" falls to
    // the default branch and gives 09:00, while the integer 540 is accepted.
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        minutes = stored.toLongLong();
        break;
    case QMetaType::Double: {
        // A whole number read back as a floating-point value still counts.
        const double value = stored.toDouble();
        // Rejects infinities, NaN and fractions such as 540.5. The size limit keeps the cast to
        // qint64 below within range.
        if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 1e15)
            return fallback;
        minutes = qint64(value);
        break;
    }
    default:
        return fallback;
    }
    // The remainder of a negative number is negative in C++, hence the second step: -60 stays -60,
    // plus 1440 is 1380, which is 23:00. For 1500 the remainder is 60, and adding 1440 is undone
    // by the last remainder, giving 01:00.
    const qint64 ofDay = ((minutes % 1440) + 1440) % 1440;
    return QTime(int(ofDay / 60), int(ofDay % 60));
}

int reminderMinuteFromTime(const QTime& time)
{
    // An invalid QTime reports -1 for hour and minute, which would come out as minute -61.
    if (!time.isValid())
        return int(GeneralSettingsKeys::reminderMinuteOfDay.defaultValue());
    return time.hour() * 60 + time.minute();
}

QString reminderCaption(const QTime& time, const QLocale& locale)
{
    return QStringLiteral("Tasks with a `📅 due` date schedule a local notification at ")
        + locale.toString(time, QLocale::ShortFormat) + QStringLiteral(" on the due day while Zembra is running.");
}

std::optional<QString> unlockHint(int taps, bool devUnlocked)
{
    if (taps < 4 || taps > 6)
        return std::nullopt;
    // Four taps leave 3 ("3 more taps"), six leave 1 ("1 more tap", without the s).
    const int remaining = 7 - taps;
    QString hint = QString::number(remaining) + QStringLiteral(" more tap");
    if (remaining != 1)
        hint += u's';
    hint += devUnlocked ? QStringLiteral(" to hide developer options") : QStringLiteral(" to reveal developer options");
    return hint;
}

DeveloperUnlockStep tapVersion(int taps)
{
    const int count = taps + 1;
    // With 6 taps counted, this one makes 7: the count returns to 0, so unlockHint has nothing to
    // show right after the flip.
    if (count >= 7)
        return { 0, true };
    return { count, false };
}

QString versionText(const std::optional<QString>& version, const std::optional<QString>& build)
{
    auto part = [](const std::optional<QString>& value) {
        return value && !value->trimmed().isEmpty() ? value->trimmed() : QStringLiteral("—");
    };
    return QStringLiteral("Zembra ") + part(version) + QStringLiteral(" (") + part(build) + u')';
}

QString buildVersionText()
{
    return versionText(QStringLiteral(ZEMBRA_SETTINGS_VERSION), QStringLiteral(ZEMBRA_SETTINGS_BUILD_NUMBER));
}

QList<CaptionPiece> inlineCodePieces(const QString& text)
{
    QList<CaptionPiece> pieces;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'`', at);
        // Looks for a pair of backticks from the current position. In "Use `a` or `b" the first
        // pass gives "Use " and the code piece "a"; the second finds no partner for the last
        // backtick and keeps " or `b" as plain text.
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'`', open + 1);
        if (open < 0 || close < 0) {
            pieces.append({ text.mid(at), false });
            break;
        }
        if (open > at)
            pieces.append({ text.mid(at, open - at), false });
        pieces.append({ text.mid(open + 1, close - open - 1), true });
        at = close + 1;
    }
    return pieces;
}

QString captionHtml(const QList<CaptionPiece>& pieces)
{
    QString html;
    for (const CaptionPiece& piece : pieces) {
        // Escaping comes before the code tag is put around the text, so markup in a caption or in
        // a typed tag shows as written.
        const QString escaped = piece.text.toHtmlEscaped();
        if (piece.code)
            html += QStringLiteral("<code style=\"font-family: monospace;\">") + escaped + QStringLiteral("</code>");
        else
            html += escaped;
    }
    return html;
}

QList<CaptionPiece> waitingCaption(const QString& tag)
{
    // The pieces are put together directly instead of through inlineCodePieces, so a backtick in
    // the typed tag cannot change where code begins or ends.
    return {
        { QStringLiteral("Open tasks marked with any of these move out of Today and Inbox into “Waiting on others”, "
                         "grouped by person. "),
            false },
        { QStringLiteral("#") + tag, true },
        { QStringLiteral(" marks a task as waiting, "), false },
        { QStringLiteral("#") + tag + QStringLiteral("/dovrin"), true },
        { QStringLiteral(" also names the person. With a people folder, only links to notes in it count; without one, "
                         "every link does."),
            false },
    };
}

std::optional<ProgramLaunch> notificationSettingsLauncher(const std::function<QString(const QString&)>& findExecutable)
{
    const QList<ProgramLaunch> candidates {
        { QStringLiteral("gnome-control-center"), { QStringLiteral("notifications") } },
        { QStringLiteral("systemsettings"), { QStringLiteral("kcm_notifications") } },
    };
    for (const ProgramLaunch& candidate : candidates) {
        const QString path = findExecutable(candidate.program);
        // The path that was found replaces the bare name, so the launch runs exactly the program
        // this lookup saw.
        if (!path.isEmpty())
            return ProgramLaunch { path, candidate.arguments };
    }
    return std::nullopt;
}

QString noNotificationSettingsReason()
{
    return QStringLiteral("Neither GNOME Settings (gnome-control-center) nor KDE System Settings (systemsettings) is "
                          "installed, so open your desktop's notification settings yourself.");
}

QString shortcutDisplayText(const QString& portable)
{
    // Named as every other hint names a key (the logo key is Super), from the recorded sequence's portable form.
    return keys::displayText(
        QKeySequence::fromString(portable, QKeySequence::PortableText).toString(QKeySequence::PortableText));
}

QString firstChord(const QKeySequence& sequence)
{
    // Callers take the empty text as "nothing recorded". Otherwise "Ctrl+K, Ctrl+T" gives
    // "Ctrl+K".
    if (sequence.isEmpty())
        return {};
    return QKeySequence(sequence[0]).toString(QKeySequence::PortableText);
}

QString settingNotSavedSentence()
{
    return QStringLiteral("The setting could not be saved, so it was put back (the disk may be full or the settings "
                          "file cannot be written).");
}

} // namespace zembra
