#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace zembra {

// Replaces each date word typed after `marker` ("📅 tomorrow", "⏳ fri", "🛫 next week") with the day it names,
// written "yyyy-MM-dd"; `today` is the reference day. Words that name no day stay as typed. The marker is matched
// literally, code point by code point.
QString expandDatePhrases(const QString& text, const QString& marker, const QDate& today);

// The day a phrase names relative to `today` ("today", "tomorrow", "tmrw", "next week", weekday names: the next
// such weekday, 1 to 7 days ahead), or nothing.
std::optional<QDate> datePhraseDate(const QString& phrase, const QDate& today);

// Appends " 📅 " + (today + days) unless the text already has a due (📅) or scheduled (⏳) sign.
QString appendDefaultDueDate(const QString& text, qint64 days, const QDate& today);

} // namespace zembra
