/*
 * Translates commands and their outcomes into bus method calls and replies, and back. On the
 * calling side callOf packs a command into a method, its arguments and a Shape, and outcomeOf
 * reads the reply by that Shape; on the answering side actionOf unpacks the call and replyOf packs
 * the outcome. Argument positions, value order and error names are written out in both halves of a
 * pair, so a change to one needs the same change in the other. A confirmation takes an extra
 * round: the error from replyOf carries just the prompt, and the digest comes in a separate answer
 * before the command is called again with it.
 */
#include "cli/IntentBus.h"

#include "IntentBusXml.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

namespace zembra::IntentBus {

namespace {

// An absent day travels as an empty string, which dayOf reads back as no date.
QString isoDay(const std::optional<QDate>& day)
{
    return day ? day->toString(Qt::ISODate) : QString();
}

QString priorityText(const std::optional<TaskPriorityAppEnum>& priority)
{
    return priority ? caseName(*priority) : QString();
}

// An empty text is a success holding no date; the error is kept for text that is there but does
// not parse.
Expected<std::optional<QDate>, QString> dayOf(const QString& text)
{
    if (text.isEmpty())
        return std::optional<QDate>();
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // Qt's ISO parsing can accept a date with more text behind it, so the length is checked too:
    // 2024-05-01T10:00 has 16 characters and is refused.
    if (!day.isValid() || text.size() != 10)
        return unexpected(QStringLiteral("\u201C") + text + QStringLiteral("\u201D is not a date (yyyy-MM-dd)."));
    return std::optional<QDate>(day);
}

Expected<std::optional<TaskPriorityAppEnum>, QString> priorityOf(const QString& text)
{
    if (text.isEmpty())
        return std::optional<TaskPriorityAppEnum>();
    if (const std::optional<TaskPriorityAppEnum> priority = taskPriorityFromCaseName(text))
        return priority;
    return unexpected(QStringLiteral("\u201C") + text
        + QStringLiteral("\u201D is not a priority (lowest, low, medium, high or highest)."));
}

// The flag decides, not the digest: true with an empty digest gives an empty string, which still
// counts as confirmed, while false gives none whatever the digest holds.
std::optional<QString> digestOf(const QVariant& confirmed, const QVariant& digest)
{
    return confirmed.toBool() ? std::optional<QString>(digest.toString()) : std::nullopt;
}

} // namespace

QString introspectionXml()
{
    return QString::fromUtf8(IntentBusXml::kDocument);
}

QString interfaceXml()
{
    const QString document = introspectionXml();
    const qsizetype begin = document.indexOf(QStringLiteral("<interface"));
    const QString end = QStringLiteral("</interface>");
    const qsizetype last = document.lastIndexOf(end);
    // A missing closing tag makes `last` -1, which is below any found `begin`, so this covers both
    // tags.
    if (begin < 0 || last < begin)
        return {};
    // Adding the tag's 12 characters keeps it in the cut: with `begin` 100 and `last` 500 the
    // length is 412.
    return document.mid(begin, last + end.size() - begin);
}

const QHash<QString, QString>& inSignatures()
{
    // The document is parsed once, on the first call; later calls get the same table, and the
    // reference stays valid until the program exits.
    static const QHash<QString, QString> signatures = [] {
        QHash<QString, QString> found;
        QXmlStreamReader xml(introspectionXml());
        QString method;
        // A parse error also ends the loop, leaving the methods read up to that point.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"method") {
                method = xml.attributes().value(QStringLiteral("name")).toString();
                // Entered before its arguments are seen, so a method without input has an empty
                // signature and differs from an unknown one.
                found.insert(method, QString());
            } else if (xml.name() == u"arg" && xml.attributes().value(QStringLiteral("direction")) == u"in") {
                // Types are joined in document order under the last method opened: s, s and b
                // become "ssb".
                found[method] += xml.attributes().value(QStringLiteral("type"));
            }
        }
        return found;
    }();
    return signatures;
}

QString errorName(const QString& caseName, bool continueInApp)
{
    const QString suffix = continueInApp ? QString::fromLatin1(kContinueInAppSuffix) : QString();
    if (caseName.isEmpty())
        return QString::fromLatin1(kErrorPrefix) + QStringLiteral("Failed") + suffix;
    // Only the first letter changes, and caseNameOf lowers it again, so a case name survives the
    // round trip if it starts in lower case.
    return QString::fromLatin1(kErrorPrefix) + caseName.front().toUpper() + caseName.mid(1) + suffix;
}

std::optional<QString> caseNameOf(const QString& name)
{
    const QString prefix = QString::fromLatin1(kErrorPrefix);
    // Cutting before the prefix is checked does no harm: a shorter name leaves an empty tail, and
    // a foreign one is turned away by the test below.
    QString tail = name.mid(prefix.size());
    if (tail.endsWith(QLatin1String(kContinueInAppSuffix)))
        tail.chop(qsizetype(qstrlen(kContinueInAppSuffix)));
    if (!name.startsWith(prefix) || tail.isEmpty())
        return std::nullopt;
    return tail.front().toLower() + tail.mid(1);
}

bool needsConfirmationDetails(const BusReply& reply)
{
    // An error that has values brought its digest along, so no second call is needed.
    return reply.errorName == QLatin1String(kNeedsConfirmation) && reply.values.isEmpty();
}

BusReply confirmationDetailsOf(const IntentOutcome& outcome)
{
    // Three values go out even without a failure, whose sentence is then empty, because
    // confirmationOf refuses any other count.
    return BusReply::ok(
        { outcome.dialog, outcome.confirmationDigest, outcome.failure ? outcome.failure->message : QString() });
}

IntentOutcome confirmationOf(const BusReply& prompt, const BusReply& details)
{
    if (details.isError() || details.values.size() != 3) {
        // Nothing to confirm with: the question stays unanswered, as when nobody can answer it.
        return IntentOutcome::failed(
            IntentFailure { prompt.errorMessage, std::nullopt, QStringLiteral("taskNeedsConfirmation"), false });
    }
    // Rebuilds the form in which the error carries its own details, so that outcomeOf does the
    // reading. Dropping the prompt with mid(1) puts the digest at index 0 and the unconfirmed
    // sentence at index 1, where outcomeOf looks for them.
    BusReply old = BusReply::error(QString::fromLatin1(kNeedsConfirmation), details.values.at(0).toString());
    old.values = details.values.mid(1);
    return outcomeOf(old, Shape::Dialog);
}

BusReply replyOf(const IntentOutcome& outcome, Shape shape)
{
    switch (outcome.kind) {
    case IntentOutcome::Kind::Answered:
        switch (shape) {
        case Shape::Dialog:
            return BusReply::ok({ outcome.dialog });
        case Shape::Nothing:
            return BusReply::ok();
        case Shape::Answer: {
            // A missing snippet is sent as a default one, so the reply keeps its four values and
            // the tasks stay at index 3.
            const AnswerSnippet snippet = outcome.snippet.value_or(AnswerSnippet {});
            return BusReply::ok({ outcome.dialog, snippet.heading, snippet.emptyMessage, jsonOf(outcome.entities) });
        }
        case Shape::Tasks:
            return BusReply::ok({ jsonOf(outcome.entities) });
        case Shape::Lists:
            return BusReply::ok({ jsonOf(outcome.lists) });
        }
        // Each Shape returns above; a value outside the enum would end as the failure below.
        break;
    case IntentOutcome::Kind::NeedsValue:
        return BusReply::error(QString::fromLatin1(kNeedsValue), outcome.dialog);
    case IntentOutcome::Kind::NeedsConfirmation:
        return BusReply::error(QString::fromLatin1(kNeedsConfirmation), outcome.dialog);
    case IntentOutcome::Kind::Cancelled:
        return BusReply::error(errorName(QStringLiteral("cancelled")), QStringLiteral("Nothing was changed."));
    case IntentOutcome::Kind::Failed:
        break;
    }
    // A failed outcome that holds no failure still becomes an error reply, built from a default
    // IntentFailure.
    const IntentFailure failure = outcome.failure.value_or(IntentFailure {});
    return BusReply::error(errorName(failure.caseName, failure.offerContinueInApp), failure.message);
}

IntentOutcome outcomeOf(const BusReply& reply, Shape shape, TasksAs tasksAs)
{
    // A reply with fewer values than its shape calls for reads as empty strings instead of
    // indexing past the end.
    const auto text = [&reply](qsizetype index) {
        return index < reply.values.size() ? reply.values.at(index).toString() : QString();
    };
    // Fills either entitiesJson or entities, never both, so the caller must read the one it asked
    // for with `tasksAs`.
    const auto withTasks = [tasksAs](IntentOutcome outcome, const QString& json) {
        if (tasksAs == TasksAs::Json)
            outcome.entitiesJson = QJsonDocument::fromJson(json.toUtf8()).array();
        else
            outcome.entities = tasksOf(json);
        return outcome;
    };
    if (!reply.isError()) {
        switch (shape) {
        case Shape::Dialog:
            return IntentOutcome::answered(text(0));
        case Shape::Nothing:
            return IntentOutcome::answered(QString());
        case Shape::Answer: {
            IntentOutcome outcome = withTasks(IntentOutcome::answered(text(0)), text(3));
            outcome.snippet = AnswerSnippet { text(1), text(2) };
            return outcome;
        }
        case Shape::Tasks:
            return withTasks(IntentOutcome::answered(QString()), text(0));
        case Shape::Lists: {
            IntentOutcome outcome = IntentOutcome::answered(QString());
            outcome.lists = listsOf(text(0));
            return outcome;
        }
        }
    }
    // This name and the next also begin with kErrorPrefix, so they are tested before caseNameOf,
    // which would turn them into plain failures such as "needsValue".
    if (reply.errorName == QLatin1String(kNeedsValue))
        return IntentOutcome::needsValue(reply.errorMessage);
    if (reply.errorName == QLatin1String(kNeedsConfirmation)) {
        // Stays none when the reply brings no sentence, as with an error that has only its prompt;
        // the digest is then empty as well.
        std::optional<IntentFailure> unconfirmed;
        if (!text(1).isEmpty())
            unconfirmed = IntentFailure { text(1), std::nullopt, QStringLiteral("taskNeedsConfirmation"), false };
        return IntentOutcome::needsConfirmation(reply.errorMessage, text(0), unconfirmed);
    }
    if (const std::optional<QString> caseName = caseNameOf(reply.errorName)) {
        if (*caseName == u"cancelled")
            return IntentOutcome::cancelled();
        // Either form is enough. "NoVaultSelected.ContinueInApp" after the prefix gives the case
        // noVaultSelected with the offer set by the suffix; without the suffix, a first value of
        // true sets it.
        const bool offer = reply.errorName.endsWith(QLatin1String(kContinueInAppSuffix))
            || (!reply.values.isEmpty() && reply.values.constFirst().toBool());
        return IntentOutcome::failed(IntentFailure { reply.errorMessage, std::nullopt, *caseName, offer });
    }
    // The bus's own errors (the call was refused, or its arguments): their wording is not for the user.
    return IntentOutcome::failed(
        IntentFailure { QStringLiteral("The running Zembra did not take the command. Try again in a moment."),
            std::nullopt, reply.errorName, false });
}

std::optional<Call> callOf(const CliCommand& command, const std::optional<QString>& confirmedDigest)
{
    // The optional digest travels as two arguments, false and an empty string when there is none,
    // which digestOf joins again.
    const bool confirmed = confirmedDigest.has_value();
    const QString digest = confirmedDigest.value_or(QString());
    switch (command.kind) {
    case CliCommand::Kind::Add:
        // actionOf reads these by position: text 0, day 1, priority 2, tags 3, list 4. No list and
        // a list with an empty name both travel as an empty string and come back as no list.
        return Call { QStringLiteral("AddTask"),
            { command.text, isoDay(command.date), priorityText(command.priority), command.tags,
                command.list.value_or(QString()) },
            Shape::Dialog };
    case CliCommand::Kind::Complete:
        return Call { QStringLiteral("CompleteTask"), { command.id, command.value, confirmed, digest }, Shape::Dialog };
    case CliCommand::Kind::Due:
        return Call { QStringLiteral("SetDueDate"), { command.id, isoDay(command.date), confirmed, digest },
            Shape::Dialog };
    case CliCommand::Kind::Priority:
        return Call { QStringLiteral("SetPriority"), { command.id, priorityText(command.priority), confirmed, digest },
            Shape::Dialog };
    case CliCommand::Kind::Flag:
        return Call { QStringLiteral("SetFlag"), { command.id, command.value, confirmed, digest }, Shape::Dialog };
    case CliCommand::Kind::Open:
        return Call { QStringLiteral("OpenTask"), { command.id }, Shape::Nothing };
    case CliCommand::Kind::Today:
        return Call { QStringLiteral("TasksDueToday"), {}, Shape::Answer };
    case CliCommand::Kind::Overdue:
        return Call { QStringLiteral("OverdueTasks"), {}, Shape::Answer };
    case CliCommand::Kind::Search:
        return Call { QStringLiteral("SearchTasks"), { command.text }, Shape::Answer };
    case CliCommand::Kind::Lists:
        return Call { QStringLiteral("FindLists"), { command.text }, Shape::Lists };
    case CliCommand::Kind::Shortcuts:
    case CliCommand::Kind::Help:
    case CliCommand::Kind::Version:
        break;
    }
    return std::nullopt;
}

std::optional<Expected<ActionCall, QString>> actionOf(const QString& method, const QVariantList& a)
{
    // An argument that is not there reads as an invalid QVariant, which converts to an empty
    // string, false or an empty list.
    const auto arg = [&a](qsizetype index) { return index < a.size() ? a.at(index) : QVariant(); };
    // The shape starts as Dialog, so just the branches that answer otherwise set it; it has to
    // match the one callOf gives for the same method.
    ActionCall call;
    CliCommand& command = call.command;
    if (method == u"AddTask") {
        command.kind = CliCommand::Kind::Add;
        command.text = arg(0).toString();
        const auto due = dayOf(arg(1).toString());
        // The day is checked before the priority, so when both are wrong the sentence is about the
        // day.
        if (!due)
            return unexpected(due.error());
        const auto priority = priorityOf(arg(2).toString());
        if (!priority)
            return unexpected(priority.error());
        command.date = *due;
        command.priority = *priority;
        command.tags = arg(3).toStringList();
        if (!arg(4).toString().isEmpty())
            command.list = arg(4).toString();
        return call;
    }
    // Both methods lay out their arguments alike: id, value, confirmed flag, digest.
    if (method == u"CompleteTask" || method == u"SetFlag") {
        command.kind = method == u"SetFlag" ? CliCommand::Kind::Flag : CliCommand::Kind::Complete;
        command.id = arg(0).toString();
        command.value = arg(1).toBool();
        call.confirmedDigest = digestOf(arg(2), arg(3));
        return call;
    }
    if (method == u"SetDueDate") {
        command.kind = CliCommand::Kind::Due;
        command.id = arg(0).toString();
        const auto due = dayOf(arg(1).toString());
        if (!due)
            return unexpected(due.error());
        command.date = *due;
        call.confirmedDigest = digestOf(arg(2), arg(3));
        return call;
    }
    if (method == u"SetPriority") {
        command.kind = CliCommand::Kind::Priority;
        command.id = arg(0).toString();
        const auto priority = priorityOf(arg(1).toString());
        if (!priority)
            return unexpected(priority.error());
        command.priority = *priority;
        call.confirmedDigest = digestOf(arg(2), arg(3));
        return call;
    }
    if (method == u"OpenTask") {
        command.kind = CliCommand::Kind::Open;
        command.id = arg(0).toString();
        call.shape = Shape::Nothing;
        return call;
    }
    if (method == u"TasksDueToday" || method == u"OverdueTasks" || method == u"SearchTasks") {
        command.kind = method == u"TasksDueToday" ? CliCommand::Kind::Today
            : method == u"OverdueTasks"           ? CliCommand::Kind::Overdue
                                                  : CliCommand::Kind::Search;
        // callOf sends no arguments for the first two methods, so their text comes out empty here.
        command.text = arg(0).toString();
        call.shape = Shape::Answer;
        return call;
    }
    if (method == u"FindLists") {
        command.kind = CliCommand::Kind::Lists;
        command.text = arg(0).toString();
        call.shape = Shape::Lists;
        return call;
    }
    return std::nullopt;
}

// The list becomes one JSON string, so the bus signature stays a plain string whatever fields a
// task has.
QString jsonOf(const QList<TaskEntity>& tasks)
{
    QJsonArray array;
    for (const TaskEntity& task : tasks)
        array.append(task.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString jsonOf(const QList<ListEntity>& lists)
{
    QJsonArray array;
    for (const ListEntity& list : lists)
        array.append(list.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<TaskEntity> tasksOf(const QString& json)
{
    QList<TaskEntity> tasks;
    // Text that is not a JSON array gives an empty list, not an error. An element that is not an
    // object is read as an empty object and still adds an entry.
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array())
        tasks.append(TaskEntity::fromJson(value.toObject()));
    return tasks;
}

QList<ListEntity> listsOf(const QString& json)
{
    QList<ListEntity> lists;
    // Unreadable text and stray elements are treated as in tasksOf.
    for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array())
        lists.append(ListEntity::fromJson(value.toObject()));
    return lists;
}

} // namespace zembra::IntentBus
