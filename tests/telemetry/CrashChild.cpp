// A process that starts crash capture the way a command does, then crashes ("crash") or waits for its standard
// input to close and exits cleanly ("wait"). The crash tests run a copy of it.
#include "platform/Preferences.h"
#include "telemetry/UsageEvents.h"
#include "telemetry/VotTelemetry.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    zembra::Preferences preferences;
    zembra::VotTelemetry telemetry;
    zembra::bootstrapTelemetry(zembra::TelemetryRole::Command, telemetry, preferences);
    if (!telemetry.isStarted())
        return 3;
    if (std::strcmp(mode, "crash") == 0) {
        std::raise(SIGSEGV);
        return 4;
    }
    if (std::strcmp(mode, "wait") == 0) {
        std::puts("ready");
        std::fflush(stdout);
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) { }
        return 0;
    }
    return 2;
}
