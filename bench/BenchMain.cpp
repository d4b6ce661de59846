#include "BenchCommon.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace zembra::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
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
    QTextStream(stderr) << "usage: zembra-bench parse|conflict|reconcile|scan|index|state|intents [DIR]\n";
    return 2;
}
