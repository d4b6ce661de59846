#pragma once

#include "engine/Vault.h"
#include "index/DailyNoteResolver.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <optional>

namespace zembra {

// "Today's note", "Yesterday's note", or the note's day with abbreviated weekday, day number and abbreviated
// month in the locale's own order, without year or time.
QString dailyNoteLabel(const QDate& noteDay, const QDate& referenceDay, const QLocale& locale = QLocale());

// Display titles of notes: daily notes by their day, every other note by its file name.
struct NoteNamer {
    std::optional<Vault> vault;
    std::optional<DailyNoteResolver::Source> source;

    QString title(const QUrl& file, const QDateTime& reference, const QLocale& locale = QLocale()) const;
};

} // namespace zembra
