/*
 * Runs a windowless process that answers searches on the session bus and passes a chosen task to
 * the window app by launching this same executable with other arguments. runSearchProviderMain
 * prepares the handlers, claims the bus name and only then enters the event loop in which the
 * handlers do their work. One idle timer, restarted on activity, ends that loop. openTask relies
 * on the loop too, since its retry is driven by a child process's finish and a poll timer.
 */
#include "app/SearchProviderMain.h"

#include "app/AppBusService.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/SearchIndex.h"
#include "platform/gui/SessionAppBus.h"
#include "system/SearchProvider.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace zembra {

namespace {

// Together these bound the wait: 60 polls, 250 ms apart, give the app about 15 seconds to appear
// on the bus.
constexpr int kAppStartPollMs = 250;
constexpr int kAppStartTries = 60;

// "--" keeps an id that starts with dashes an id.
QStringList openArguments(const QString& id)
{
    return { QStringLiteral("open"), QStringLiteral("--"), id };
}

// `zembra open ID`; when that fails because the window app is not running, the app is started and asked again
// once it owns its name on the bus.
void openTask(const QString& program, const QString& id)
{
    auto* open = new QProcess(QCoreApplication::instance());
    QObject::connect(open, &QProcess::finished, open, [program, id, open](int code, QProcess::ExitStatus status) {
        open->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            return;
        QProcess::startDetached(program, {});
        auto* poll = new QTimer(QCoreApplication::instance());
        // Shared because the count must outlive this call and the lambda cannot modify a plain
        // captured int.
        auto tries = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, poll, [program, id, poll, tries] {
            QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
            const bool running
                = bus && bus->isServiceRegistered(QString::fromLatin1(AppBusService::kServiceName)).value();
            // The sixtieth miss falls through, so the timer is removed and the task is not asked
            // for again.
            if (!running && ++*tries < kAppStartTries)
                return;
            poll->deleteLater();
            if (running)
                QProcess::startDetached(program, openArguments(id));
        });
        poll->start(kAppStartPollMs);
    });
    open->start(program, openArguments(id));
}

} // namespace

int runSearchProviderMain(int idleMs, Preferences& preferences)
{
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(idleMs);
    QObject::connect(&idle, &QTimer::timeout, QCoreApplication::instance(), [] { QCoreApplication::quit(); });

    const QString program = QCoreApplication::applicationFilePath();
    SearchProvider::Handlers handlers;
    handlers.indexingOn = [&preferences] {
        // The window app may have switched indexing since the last search.
        preferences.reload();
        return preferences.get(kSpotlightIndexingEnabled);
    };
    handlers.openTask = [program](const QString& id) { openTask(program, id); };
    handlers.openApp = [program] { QProcess::startDetached(program, {}); };
    handlers.activity = [&idle] { idle.start(); };
    SearchProvider provider(::getuid(), AppPaths::searchIndexFile(), std::move(handlers));

    // Declared after the provider so that it is destroyed first, before the object it was given to
    // serve.
    SessionAppBus bus;
    switch (bus.claim(QString::fromLatin1(SearchProvider::kServiceName),
        QString::fromLatin1(SearchProvider::kObjectPath), provider.object())) {
    case AppBus::Claim::Owned:
        break;
    case AppBus::Claim::HeldElsewhere:
        std::fputs("zembra: Another process already serves Zembra's search provider.\n", stderr);
        return 1;
    case AppBus::Claim::NoBus:
        std::fprintf(stderr, "zembra: %s\n", qPrintable(bus.unavailableReason()));
        return 1;
    }
    // Started here as well as by activity, so a process that receives no call still quits.
    idle.start();
    return QCoreApplication::exec();
}

} // namespace zembra
