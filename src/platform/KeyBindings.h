#pragma once

#include <QString>

namespace zembra::keys {

// The app's keyboard shortcuts, in Qt's portable notation, declared once: the menus bind these texts and every
// hint that names a key shows them through displayText(), so a hint can never name a key that is not bound.
inline constexpr const char* kNewTask = "Ctrl+N";
inline constexpr const char* kSettings = "Ctrl+,";
inline constexpr const char* kQuit = "Ctrl+Q";
inline constexpr const char* kUndo = "Ctrl+Z";
inline constexpr const char* kRedo = "Ctrl+Shift+Z";
inline constexpr const char* kFind = "Ctrl+F";
inline constexpr const char* kBack = "Alt+Left";
inline constexpr const char* kForward = "Alt+Right";
inline constexpr const char* kInbox = "Ctrl+1";
inline constexpr const char* kToday = "Ctrl+2";
inline constexpr const char* kUpcoming = "Ctrl+3";
inline constexpr const char* kCompleted = "Ctrl+4";
inline constexpr const char* kSwitchList = "Ctrl+P";
inline constexpr const char* kQuickAdd = "Ctrl+Alt+Meta+T";
inline constexpr const char* kShowMainWindow = "Ctrl+0";
// Handled by the task list itself rather than a menu: ticks the selected task and moves to the next.
inline constexpr const char* kToggleDone = "Space";

// A portable key text as this desktop names it: the logo key is Super, the rest as written ("Ctrl+Alt+Super+T").
QString displayText(const QString& portable);
inline QString displayText(const char* portable)
{
    return displayText(QString::fromLatin1(portable));
}

} // namespace zembra::keys
