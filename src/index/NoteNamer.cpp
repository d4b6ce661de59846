/*
 * Turns a note's URL into a display title: a day found by DailyNoteResolver goes to
 * dailyNoteLabel, any other note shows its file name.
 */
#include "index/NoteNamer.h"

#include "platform/DateFormat.h"

#include <QFileInfo>

namespace zembra {

QString dailyNoteLabel(const QDate& noteDay, const QDate& referenceDay, const QLocale& locale)
{
    if (noteDay == referenceDay)
        return QStringLiteral("Today's note");
    if (const QDate yesterday = referenceDay.addDays(-1); yesterday.isValid() && noteDay == yesterday)
        return QStringLiteral("Yesterday's note");

    return DateFormat::format(noteDay, QStringLiteral("EEEdMMM"), locale);
}

QString NoteNamer::title(const QUrl& file, const QDateTime& reference, const QLocale& locale) const
{
    // Both are needed to recognise a daily note.
    if (vault && source) {
        if (const std::optional<QDate> day = DailyNoteResolver::noteDate(file, *vault, *source))
            return dailyNoteLabel(*day, reference.toLocalTime().date(), locale);
    }
    // Only the last suffix is cut: "a.b.md" gives "a.b".
    return QFileInfo(file.path()).completeBaseName();
}

} // namespace zembra
