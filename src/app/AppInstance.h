#pragma once

#include "app/CaptureInput.h"
#include "platform/AppBus.h"

#include <QString>

namespace zembra {

// How a starting `zembra` goes on: it becomes the one instance (it owns the app's bus name, or there is no bus),
// or it hands its command to the instance that runs and exits.
struct InstanceStart {
    enum class Next { RunApp, Exit };
    Next next = Next::RunApp;
    int exitCode = 0;
    // A sentence for the terminal; empty when there is nothing to say.
    QString message;
    // Whether this process serves the bus commands.
    bool servesBus = false;
};

// Claims the app's name with `object`; when another process holds it, passes `activationToken` (when not empty)
// and then `command` to that process.
InstanceStart startInstance(
    AppBus& bus, BusObject object, const LaunchCommand& command, const QString& activationToken);

} // namespace zembra
