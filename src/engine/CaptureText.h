#pragma once

#include "engine/TaskModel.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace zembra {

// The text rules every capture path shares (the quick-add form, the list composer, the desktop service, the
// `zembra add` command): cleaning handed-over text into a title, the inline shortcuts, and the form's text.

// Handed-over text (a selection, a command's argument) as one task title: whitespace runs become one space, a
// leading list marker with an optional checkbox goes, at most 500 characters stay. None when nothing is left.
std::optional<QString> taskTitleFromServiceText(const QString& text);

// One inline priority shortcut: a case-insensitive pattern and the priority emoji that replaces its matches.
struct PriorityShortcut {
    QString pattern;
    QString emoji;
};
// The eleven shortcuts in the order they apply ("!highest" before "!hh" before "!high" ...).
const QList<PriorityShortcut>& priorityShortcuts();

// The priority shortcuts swapped for their emoji, then the date words after 📅, ⏳ and 🛫 turned into days
// relative to `today`.
QString expandInlineShortcuts(const QString& text, const QDate& today);

// The text of the task the quick-add form adds: the draft trimmed of spaces and tabs, its shortcuts expanded,
// then the picked priority's emoji (unless the text holds it) and the picked due day (unless the text holds a
// 📅). None for a draft of spaces and tabs only.
std::optional<QString> quickAddTaskText(
    const QString& draft, const std::optional<QDate>& due, const std::optional<Priority>& priority, const QDate& today);

} // namespace zembra
