#pragma once

#include "cli/CommandLine.h"
#include "platform/AppBus.h"
#include "system/IntentOutcome.h"

#include <QHash>
#include <QString>
#include <QVariantList>
#include <optional>

namespace zembra {

// The scriptable actions on the session bus: the names, the interface's description (com.quarnel.Zembra.Intents1.xml
// in the sources), and how a command and its outcome travel as a method call and its reply. The service and the
// `zembra` command's bus transport share this one description of the wire.
namespace IntentBus {

constexpr const char* kServiceName = "com.quarnel.Zembra";
constexpr const char* kObjectPath = "/com/quarnel/Zembra/Intents";
constexpr const char* kInterface = "com.quarnel.Zembra.Intents1";
constexpr const char* kErrorPrefix = "com.quarnel.Zembra.Error.";
constexpr const char* kNeedsValue = "com.quarnel.Zembra.Error.NeedsValue";
constexpr const char* kNeedsConfirmation = "com.quarnel.Zembra.Error.NeedsConfirmation";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
// Ends the error name of a failure after which the user may go on in the app
// ("...Error.NoVaultSelected.ContinueInApp").
constexpr const char* kContinueInAppSuffix = ".ContinueInApp";
// The method that gives what a NeedsConfirmation error stands for: the prompt, the digest it was made from and the
// sentence to show when nobody can answer.
constexpr const char* kPendingConfirmation = "PendingConfirmation";

// What a method answers.
enum class Shape {
    Dialog, // s dialog
    Nothing, // no values
    Answer, // s dialog, s heading, s emptyMessage, s tasks (JSON)
    Tasks, // s tasks (JSON)
    Lists, // s lists (JSON)
};

// The whole introspection document, as kept in the sources.
QString introspectionXml();
// Its <interface> element, as an object's introspection gives it.
QString interfaceXml();
// Each method's input signature ("ssb..."), read from the document.
const QHash<QString, QString>& inSignatures();

// "taskDrifted" -> "com.quarnel.Zembra.Error.TaskDrifted", with kContinueInAppSuffix when the user may go on in the
// app; and back to the case (none for a name of another family).
QString errorName(const QString& caseName, bool continueInApp = false);
std::optional<QString> caseNameOf(const QString& errorName);

// The reply of an outcome: values in `shape`, or an error (needs-value and needs-confirmation included). An error
// carries one sentence; what a confirmation needs besides its prompt is answered by PendingConfirmation.
BusReply replyOf(const IntentOutcome& outcome, Shape shape);
// How a reply's tasks are taken: read into entities, or kept as the JSON they came as (entitiesJson), for an
// answer printed as JSON.
enum class TasksAs { Entities, Json };
// The outcome a reply stands for. Reads the errors of apps before this one too: a failure followed by the
// continue-in-app flag (b), a NeedsConfirmation followed by the digest and the unconfirmed sentence (ss).
IntentOutcome outcomeOf(const BusReply& reply, Shape shape, TasksAs tasksAs = TasksAs::Entities);

// A NeedsConfirmation error that leaves its digest to PendingConfirmation.
bool needsConfirmationDetails(const BusReply& reply);
// PendingConfirmation's answer for a NeedsConfirmation outcome: prompt, digest, unconfirmed sentence (sss).
BusReply confirmationDetailsOf(const IntentOutcome& outcome);
// The NeedsConfirmation outcome from that answer; a failure with the prompt when the answer is an error.
IntentOutcome confirmationOf(const BusReply& prompt, const BusReply& details);

// The method call that runs a command; `confirmedDigest` answers an earlier prompt.
struct Call {
    QString method;
    QVariantList arguments;
    Shape shape = Shape::Dialog;
};
// None for the commands that need no app (help, shortcuts).
std::optional<Call> callOf(const CliCommand& command, const std::optional<QString>& confirmedDigest);

// The command a call of one of the action methods stands for, with the digest it confirms; the sentence of an
// InvalidArgs error for an argument that does not parse (a date, a priority). None for methods that are not
// actions.
struct ActionCall {
    CliCommand command;
    std::optional<QString> confirmedDigest;
    Shape shape = Shape::Dialog;
};
std::optional<Expected<ActionCall, QString>> actionOf(const QString& method, const QVariantList& arguments);

QString jsonOf(const QList<TaskEntity>& tasks);
QString jsonOf(const QList<ListEntity>& lists);
QList<TaskEntity> tasksOf(const QString& json);
QList<ListEntity> listsOf(const QString& json);

} // namespace IntentBus

} // namespace zembra
