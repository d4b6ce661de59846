/*
 * One attempt to claim the bus name decides whether this process becomes the app or hands its
 * launch command to the process that already is. An owned name and a missing bus both lead to
 * running the app here. Otherwise the command goes out as a method call, and its reply is turned
 * into the exit code and the sentence for the terminal.
 */
#include "app/AppInstance.h"

#include "app/AppBusService.h"

namespace zembra {

namespace {

BusReply callOwner(AppBus& bus, const QString& method, const QVariantList& arguments = {})
{
    return bus.call(QString::fromLatin1(AppBusService::kServiceName), QString::fromLatin1(AppBusService::kObjectPath),
        QString::fromLatin1(AppBusService::kInterface), method, arguments);
}

} // namespace

InstanceStart startInstance(AppBus& bus, BusObject object, const LaunchCommand& command, const QString& activationToken)
{
    const AppBus::Claim claim = bus.claim(QString::fromLatin1(AppBusService::kServiceName),
        QString::fromLatin1(AppBusService::kObjectPath), std::move(object));
    if (claim == AppBus::Claim::Owned)
        return InstanceStart { InstanceStart::Next::RunApp, 0, {}, true };
    if (claim == AppBus::Claim::NoBus) {
        InstanceStart start { InstanceStart::Next::RunApp, 0, {}, false };
        // A plain open gets its window either way, so it starts silently; each other command gets
        // a message with the reason why no bus serves it.
        if (command.kind != LaunchCommand::Kind::Open) {
            QString reason = bus.unavailableReason();
            if (reason.isEmpty())
                reason = QStringLiteral("The session bus refused the app's name.");
            start.message = reason
                + QStringLiteral(" Zembra runs on its own here: this window takes the command, and other programs "
                                 "cannot send it text.");
        }
        return start;
    }

    // Another process is the app.
    if (!activationToken.isEmpty())
        (void)callOwner(bus, QStringLiteral("SetActivationToken"), { activationToken });
    // The reply to the token was dropped above, so the command's own reply alone decides the exit
    // code.
    BusReply reply;
    switch (command.kind) {
    case LaunchCommand::Kind::Open:
    case LaunchCommand::Kind::Help:
        reply = callOwner(bus, QStringLiteral("Activate"));
        break;
    case LaunchCommand::Kind::QuickAdd:
        reply = callOwner(bus, QStringLiteral("ShowQuickAdd"));
        break;
    case LaunchCommand::Kind::ShowToday:
        reply = callOwner(bus, QStringLiteral("ShowToday"));
        break;
    case LaunchCommand::Kind::AddText:
        reply = callOwner(bus, QStringLiteral("AddTaskFromText"), { command.text });
        // A reply without an error is still a refusal unless it holds exactly one value that
        // converts to true: an empty reply or a false exits with 1 and the blank-text sentence.
        if (!reply.isError() && !(reply.values.size() == 1 && reply.values.constFirst().toBool()))
            return InstanceStart { InstanceStart::Next::Exit, 1, captureBlankSentence(), false };
        break;
    }
    if (reply.isError()) {
        // An error may come without a message; its name then fills the sentence.
        const QString sentence = reply.errorMessage.isEmpty() ? reply.errorName : reply.errorMessage;
        return InstanceStart { InstanceStart::Next::Exit, 1,
            QStringLiteral("The running Zembra did not take the command: %1").arg(sentence), false };
    }
    return InstanceStart { InstanceStart::Next::Exit, 0, {}, false };
}

} // namespace zembra
