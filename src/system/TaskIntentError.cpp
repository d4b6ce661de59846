/*
 * Turns a failure kind and its stored strings into the two texts shown outside: a fixed identifier
 * and an English sentence. Both functions switch over the same kinds without a default label, so a
 * compiler that checks enum switches can point out a kind added to the enum but not here. Which
 * string a sentence may use depends on the factory that built the error, so each sentence has to
 * read the slot its factory filled.
 */
#include "system/TaskIntentError.h"

namespace zembra {

QString TaskIntentError::caseName() const
{
    switch (m_kind) {
    case Kind::VaultAccessUnavailable:
        return QStringLiteral("vaultAccessUnavailable");
    case Kind::TaskDrifted:
        return QStringLiteral("taskDrifted");
    case Kind::TaskNeedsConfirmation:
        return QStringLiteral("taskNeedsConfirmation");
    case Kind::FileNotFound:
        return QStringLiteral("fileNotFound");
    case Kind::WriteFailed:
        return QStringLiteral("writeFailed");
    case Kind::CaptureTargetUnavailable:
        return QStringLiteral("captureTargetUnavailable");
    case Kind::NoVaultSelected:
        return QStringLiteral("noVaultSelected");
    case Kind::TaskNotFound:
        return QStringLiteral("taskNotFound");
    case Kind::IndexNotReady:
        return QStringLiteral("indexNotReady");
    }
    // Reached only when m_kind holds a value outside the listed cases; the caller then gets a null
    // string.
    return {};
}

QString TaskIntentError::message() const
{
    switch (m_kind) {
    case Kind::VaultAccessUnavailable:
        return QStringLiteral("Zembra can no longer access the vault \u201C") + m_first
            + QStringLiteral("\u201D. Open the app and grant access to that folder again.");
    // The line as found sits in the second slot. The first holds what was expected, which
    // TaskMutation::resolve fills with a verification digest that would mean nothing to a user.
    case Kind::TaskDrifted:
        return QStringLiteral("That task has changed since your Shortcut last saw it. The line now reads \u201C")
            + m_second + QStringLiteral("\u201D. Find the task again and retry.");
    case Kind::TaskNeedsConfirmation:
        return QStringLiteral("Zembra is not certain which task this refers to. The closest match is \u201C") + m_first
            + QStringLiteral("\u201D. Confirm it before changing it.");
    case Kind::FileNotFound:
        return QStringLiteral("The file \u201C") + m_first + QStringLiteral("\u201D is no longer in your vault.");
    case Kind::WriteFailed:
        // The reason ends the sentence without quotes or a full stop, so it has to bring its own
        // punctuation.
        return QStringLiteral("Zembra could not save the change: ") + m_first;
    case Kind::CaptureTargetUnavailable:
        return QStringLiteral("Zembra could not work out where to save this task: ") + m_first;
    case Kind::NoVaultSelected:
        return QStringLiteral("No Obsidian vault is selected. Open Zembra and choose a vault, then try again.");
    case Kind::TaskNotFound:
        return QStringLiteral("That task no longer exists in your vault.");
    case Kind::IndexNotReady:
        return QStringLiteral("Zembra is still reading your vault. Try again in a moment.");
    }
    return {};
}

} // namespace zembra
