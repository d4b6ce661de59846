/*
 * Turns the first command-line word into one benchmark run and makes that benchmark's return value
 * the exit code of the process. The heap policy is set first, then the kind of application object
 * is chosen from the raw argv, and only then is the command matched. One process runs one
 * benchmark, so no figures carry over between commands.
 */
#include "BenchCommon.h"

#include "platform/Allocator.h"

#include <QApplication>
#include <QTextStream>
#include <cstring>
#include <memory>

using namespace zembra::bench;

int main(int argc, char** argv)
{
    // The heap policy of the app, whose memory the benches measure.
    zembra::tuneAllocator();
    // The window app's launch, timed from inside: the child makes its own application, which times every event.
    if (argc > 1 && std::strcmp(argv[1], "launch-child") == 0) {
        // Qt reads this variable when the application object is constructed, so it has to be set
        // before the call below.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return benchLaunchChild(argc, argv);
    }
    // The sidebar draws widgets: it runs in a QApplication on the offscreen platform.
    const bool widgets = argc > 1
        && (std::strcmp(argv[1], "sidebar") == 0 || std::strcmp(argv[1], "window") == 0
            || std::strcmp(argv[1], "views") == 0);
    if (widgets)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives until main returns, so the benchmark runs with an application in place; arguments()
    // below needs it too.
    std::unique_ptr<QCoreApplication> app
        = widgets ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // Taking the command off leaves the benchmark its own arguments: "parse --one-note 500" gives
    // command "parse" and args of size 2.
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("parse"))
        return benchParse(args);
    if (command == QLatin1String("conflict"))
        return benchConflict(args);
    if (command == QLatin1String("reconcile"))
        return benchReconcile(args);
    if (command == QLatin1String("scan"))
        return benchScan(args);
    if (command == QLatin1String("index"))
        return benchIndex(args);
    if (command == QLatin1String("state"))
        return benchState(args);
    if (command == QLatin1String("intents"))
        return benchIntents(args);
    if (command == QLatin1String("addtags"))
        return benchAddTags(args);
    if (command == QLatin1String("sidebar"))
        return benchSidebar(args);
    if (command == QLatin1String("moments"))
        return benchMoments(args);
    if (command == QLatin1String("window"))
        return benchWindow(args);
    if (command == QLatin1String("launch"))
        return benchLaunch(args);
    if (command == QLatin1String("views"))
        return benchViews(args);
    if (command == QLatin1String("edit"))
        return benchEdit(args);
    if (command == QLatin1String("cli"))
        return benchCli(args);
    if (command == QLatin1String("notify"))
        return benchNotify(args);
    if (command == QLatin1String("search"))
        return benchSearch(args);
    // Reached with no command or an unknown one.
    QTextStream(stderr) << "usage: zembra-bench "
                           "parse|conflict|reconcile|scan|index|state|edit|sidebar|intents|addtags|moments|window|"
                           "launch|views|cli|notify|search "
                           "[DIR]\n";
    return 2;
}
