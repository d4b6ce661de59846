/*
 * Turns the outcome of a shortcut registration into the sentence shown to the user, empty when
 * there is nothing to report.
 */
#include "platform/GlobalHotkey.h"

namespace zembra {

QString GlobalHotkey::statusSentence(Status status, const QString& shortcut)
{
    switch (status) {
    case Status::Registered:
        return {};
    case Status::Unsupported:
        return QStringLiteral("This desktop does not let apps set global shortcuts. To open Quick Add from anywhere, "
                              "bind the command \"zembra --quick-add\" to a key in your desktop's keyboard settings.");
    case Status::Taken:
        return QStringLiteral("The shortcut %1 is already used by another program, so Quick Add has no global "
                              "shortcut. Choose another one in Settings.")
            .arg(shortcut);
    case Status::Invalid:
        return QStringLiteral("\"%1\" cannot be used as a global shortcut. Choose another one in Settings.")
            .arg(shortcut);
    }
    // Reached only by a value outside the enumerators; with no default case above, the compiler
    // can warn when a new Status lacks its sentence.
    return {};
}

} // namespace zembra
