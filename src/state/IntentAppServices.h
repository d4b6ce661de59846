#pragma once

#include "engine/TaskModel.h"
#include "engine/Vault.h"
#include "index/TasksByFile.h"
#include "index/WaitingOn.h"
#include "index/WrittenNote.h"
#include "state/IntentDonor.h"

#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace zembra {

class Preferences;
class VaultManager;

// What the scriptable actions read and ask of the app state; the app state implements it, tests use a fake.
// Main thread only, except where a member says otherwise.
class IntentAppServices {
public:
    virtual ~IntentAppServices() = default;

    virtual std::optional<Vault> selectedVault() const = 0;
    virtual const TasksByFile& tasksByFile() const = 0;
    virtual const ParserSettings& parserSettings() const = 0;
    // Parses the note again when it lies in the selected vault and an index runs; otherwise nothing.
    virtual void reparseFile(const QUrl& file) = 0;
    // An action wrote the note: the index takes the tasks written while the note holds the text written, and
    // parses it otherwise. By default the note is parsed again.
    virtual void noteWritten(const QUrl& file, const WrittenNote& written)
    {
        Q_UNUSED(written);
        reparseFile(file);
    }
    virtual VaultManager& vaultManager() = 0;
    virtual Preferences& preferences() = 0;
    virtual const WaitingSettings& waitingSettings() const = 0;
    virtual const std::optional<QSet<QString>>& peopleNames() const = 0;
    virtual void setSelection(std::optional<TaskRef> ref) = 0;
    // Brings the app's window to the front.
    virtual void activateWindow() = 0;
    // Any thread: donates an action in the background; a failure is logged, never reported.
    virtual void donateIntent(IntentDonor::Intent intent, const QString& label) = 0;

    // Any thread: whether the selected vault's identities have been reconciled since its index started.
    virtual bool isScanReady() const = 0;
    // Any thread: calls `observer` on the main thread after every reconciliation pass, for the life of the
    // app state.
    virtual QMetaObject::Connection observeScanComplete(std::function<void()> observer) = 0;
};

} // namespace zembra
