/*
 * Answers calls made to the app's bus object. object() hands out two handlers that both run
 * precheck() first: one returns the reply directly, the other queues answer() on the worker pool
 * and passes its reply on. answer() copies the attached app pointers, then runs the call either as
 * an action through runIntentCommand() or as a query on tasks or lists. An action that needs
 * confirming leaves its outcome in a bounded store keyed by caller and task, which a later call
 * reads back. attach() must come before useful calls, and detach() before the app objects go away.
 */
#include "cli/IntentBusService.h"

#include "cli/IntentBus.h"
#include "cli/IntentTransport.h"
#include "system/IntentContext.h"
#include "system/ListEntity.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QThread>

namespace zembra {

namespace {

BusReply invalidArgs(const QString& sentence)
{
    return BusReply::error(QString::fromLatin1(IntentBus::kInvalidArgs), sentence);
}

// Prompts kept for PendingConfirmation, across callers.
constexpr qsizetype kPendingLimit = 64;

// A bus name cannot hold a line break, so the separator keeps two different pairs of sender and id
// from giving the same key.
QString pendingKey(const QString& sender, const QString& id)
{
    return sender + u'\n' + id;
}

QString quoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

// Accepts a day only as a string of exactly ten characters. The length check matters because Qt's
// ISO parsing ignores a time after the date: "2024-05-01T10:00" would parse as 1 May, but its 16
// characters get it refused.
Expected<QDate, QString> dayOf(const QVariant& value)
{
    const QString text = value.toString();
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (value.metaType() != QMetaType::fromType<QString>() || !day.isValid() || text.size() != 10)
        return unexpected(quoted(text) + QStringLiteral(" is not a date (yyyy-MM-dd)."));
    return day;
}

// A value that is not a string falls through to the same error as an unknown name, so the number 3
// is reported as “3” is not a priority.
Expected<TaskPriorityAppEnum, QString> priorityOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QString>()) {
        if (const auto priority = taskPriorityFromCaseName(value.toString()))
            return *priority;
    }
    return unexpected(
        quoted(value.toString()) + QStringLiteral(" is not a priority (lowest, low, medium, high or highest)."));
}

// One comparator of QueryTasks: its case name and value.
Expected<TaskQueryComparator, QString> comparatorOf(const QString& name, const QVariant& value)
{
    using C = TaskQueryComparator;
    // The exact type is checked because QVariant converts freely: the number 5 would read as the
    // text "5", and the string "no" as the boolean true.
    const bool isText = value.metaType() == QMetaType::fromType<QString>();
    const bool isFlag = value.metaType() == QMetaType::fromType<bool>();
    const QString text = value.toString();
    const auto wrongValue = [&name](const char* kind) {
        return unexpected(QStringLiteral("The comparator %1 takes %2.").arg(name, QLatin1String(kind)));
    };
    // The cases that take one string and nothing else, mapped to their factories. Cases that give
    // an empty string a meaning of its own, or parse the text, are handled further down. The table
    // is built once, and later calls on other workers only read it.
    static const QHash<QString, C (*)(QString)> textCases {
        { QStringLiteral("titleEquals"), &C::titleEquals },
        { QStringLiteral("statusEquals"), &C::statusEquals },
        { QStringLiteral("titleContains"), &C::titleContains },
        { QStringLiteral("titleHasPrefix"), &C::titleHasPrefix },
        { QStringLiteral("titleHasSuffix"), &C::titleHasSuffix },
        { QStringLiteral("tagsContain"), &C::tagsContain },
        { QStringLiteral("headingContains"), &C::headingContains },
    };
    if (const auto found = textCases.constFind(name); found != textCases.cend()) {
        if (!isText)
            return wrongValue("a string");
        return (*found)(text);
    }
    if (name == u"isCompleted" || name == u"isFlagged") {
        if (!isFlag)
            return wrongValue("a boolean");
        return name == u"isCompleted" ? C::isCompletedEquals(value.toBool()) : C::isFlaggedEquals(value.toBool());
    }
    // Empty text means "no due date", but only for dueEquals. That test has to come before
    // dayOf(), which refuses empty text; dueBefore and dueAfter with empty text therefore end in
    // the date error.
    if (name == u"dueEquals" || name == u"dueBefore" || name == u"dueAfter") {
        if (name == u"dueEquals" && isText && text.isEmpty())
            return C::dueEquals(std::nullopt);
        const auto day = dayOf(value);
        if (!day)
            return unexpected(day.error());
        return name == u"dueEquals" ? C::dueEquals(*day)
            : name == u"dueBefore"  ? C::dueBefore(*day)
                                    : C::dueAfter(*day);
    }
    if (name == u"dueBetween") {
        // A plain string converts to a list of one, so both the type and the size are checked
        // before the two elements are read. The dates are passed on in the order sent; nothing
        // here compares them.
        const QStringList days = value.toStringList();
        if (value.metaType() != QMetaType::fromType<QStringList>() || days.size() != 2)
            return wrongValue("two dates");
        const auto first = dayOf(days.at(0));
        const auto second = dayOf(days.at(1));
        // When both dates are wrong, the error names the first.
        if (!first || !second)
            return unexpected(first ? second.error() : first.error());
        return C::dueBetween(*first, *second);
    }
    if (name == u"headingEquals" || name == u"listEquals") {
        if (!isText)
            return wrongValue("a string");
        // Empty text asks for tasks without a heading, and for listEquals below without a list.
        if (name == u"headingEquals")
            return C::headingEquals(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
        if (text.isEmpty())
            return C::listEquals(std::nullopt);
        // The name shown for a list is its file name without the extension: "Work/Plan.md" has its
        // last slash at 4, mid(5) gives "Plan.md" and the chop leaves "Plan". Without a slash
        // lastIndexOf() gives -1, so mid(0) keeps the whole text. The path itself goes into the
        // entity as sent and is not looked up here.
        const qsizetype slash = text.lastIndexOf(u'/');
        QString listName = text.mid(slash + 1);
        if (listName.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive))
            listName.chop(3);
        return C::listEquals(ListEntity { text, listName, text });
    }
    // As with the due dates, empty text is a value for the equality case alone and must be caught
    // before priorityOf() refuses it.
    if (name == u"priorityEquals" || name == u"priorityAtLeast" || name == u"priorityAtMost") {
        if (name == u"priorityEquals" && isText && text.isEmpty())
            return C::priorityEquals(std::nullopt);
        const auto priority = priorityOf(value);
        if (!priority)
            return unexpected(priority.error());
        return name == u"priorityEquals" ? C::priorityEquals(*priority)
            : name == u"priorityAtLeast" ? C::priorityAtLeast(*priority)
                                         : C::priorityAtMost(*priority);
    }
    return unexpected(quoted(name) + QStringLiteral(" is not a comparator of tasks."));
}

// A bus value of an array of structures, as a message brings it.
const QDBusArgument* structuresOf(const QVariant& value, QLatin1String signature)
{
    // QtDBus leaves an array of structures undecoded in a QDBusArgument, while simple types arrive
    // already converted. The returned pointer points into `value`, so it is good only as long as
    // that variant lives. The signature is compared before anything is extracted; a mismatch gives
    // null and the callers turn that into an argument error.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return nullptr;
    const auto* argument = static_cast<const QDBusArgument*>(value.constData());
    return argument->currentSignature() == signature ? argument : nullptr;
}

} // namespace

IntentBusService::IntentBusService(uint ownUid)
    : m_ownUid(ownUid)
{
    // Calls beyond four at a time wait in the pool's queue until a worker is free.
    m_workers.setMaxThreadCount(4);
    m_workers.setObjectName(QStringLiteral("IntentBusService"));
}

IntentBusService::~IntentBusService()
{
    // The queued work holds `this`, so it has to finish while the members still exist. After an
    // earlier detach() this finds the pointers already null and usually an empty pool.
    detach();
}

void IntentBusService::detach()
{
    {
        // The pointers are cleared first, so a call that starts from here on gets the "starting"
        // error. Calls that copied them earlier still use the app, which is why the wait follows.
        // The lock is released before waiting, because a queued call needs it to read the
        // pointers. Must run on the main thread.
        std::lock_guard lock(m_attachLock);
        m_context = nullptr;
        m_identities = nullptr;
    }
    // A running call may be waiting for a hop to the main thread, which is this one.
    while (!m_workers.waitForDone(10))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void IntentBusService::attach(IntentContext& context, TaskIdentityStore& identities, bool hasWindow)
{
    // The three fields change under one lock, so answer() never pairs a context with the
    // identities of another attach. The objects are not owned and must live until detach()
    // returns.
    std::lock_guard lock(m_attachLock);
    m_context = &context;
    m_identities = &identities;
    m_hasWindow = hasWindow;
}

BusObject IntentBusService::object()
{
    // Both handlers capture `this`, so the service must outlive the object it hands out. Each
    // counts its own refusals, since answer() counts only the calls that reach it.
    BusObject object { IntentBus::interfaceXml(), [this](const BusCall& call) {
                          if (std::optional<BusReply> refused = precheck(call)) {
                              ++m_answered;
                              return *refused;
                          }
                          return answer(call);
                      } };
    object.handleLater = [this](const BusCall& call, std::function<void(const BusReply&)> reply) {
        if (std::optional<BusReply> refused = precheck(call)) {
            ++m_answered;
            reply(*refused);
            return;
        }
        // The call is copied and the reply function moved into the task, because the references
        // end with this handler while the worker may start later. The reply function is called on
        // the worker's thread.
        m_workers.start([this, call, reply = std::move(reply)] { reply(answer(call)); });
    };
    return object;
}

// The caller is checked first, so another user's call gets the same refusal whatever it asks for.
std::optional<BusReply> IntentBusService::precheck(const BusCall& call) const
{
    if (!isCallFromUser(call, m_ownUid))
        return refusedCallerReply();
    // D-Bus lets a method call leave out its interface, so an empty one is accepted.
    if (!call.interface.isEmpty() && call.interface != QLatin1String(IntentBus::kInterface)) {
        return BusReply::error(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
            QStringLiteral("No interface %1 here.").arg(call.interface));
    }
    // inSignatures() has to return the same hash each time, as the iterator from one call is
    // compared with the end from another.
    const auto signature = IntentBus::inSignatures().constFind(call.method);
    if (signature == IntentBus::inSignatures().cend()) {
        return BusReply::error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
            QStringLiteral("No method %1.").arg(call.method));
    }
    // The whole signature must match, which is what lets answer() read its arguments by position
    // and convert them without checking simple types again.
    if (call.signature != *signature) {
        return invalidArgs(QStringLiteral("%1 takes the arguments \u201C%2\u201D.").arg(call.method, *signature));
    }
    return std::nullopt;
}

BusReply IntentBusService::answer(const BusCall& call)
{
    // Counts on every way out through its destructor. That runs before answer() returns, so the
    // count already includes a call by the time its reply is sent.
    struct Count {
        std::atomic<int>& answered;
        ~Count() { ++answered; }
    } count { m_answered };

    IntentContext* context = nullptr;
    TaskIdentityStore* identities = nullptr;
    bool hasWindow = false;
    {
        // The lock covers only the copying. Held during the action, it would block detach() on the
        // main thread while the action waits for that same thread, and neither would go on.
        std::lock_guard lock(m_attachLock);
        context = m_context;
        identities = m_identities;
        hasWindow = m_hasWindow;
    }
    if (!context || !identities) {
        return BusReply::error(IntentBus::errorName(QStringLiteral("starting")),
            QStringLiteral("Zembra is still starting. Try again in a moment."));
    }

    // Empty when the method is not an action, which sends the call on to the queries; an error
    // inside means the method is an action but its arguments do not parse.
    if (const auto action = IntentBus::actionOf(call.method, call.arguments)) {
        if (!*action)
            return invalidArgs(action->error());
        const IntentOutcome outcome
            = runIntentCommand(*context, *identities, (*action)->command, (*action)->confirmedDigest, hasWindow);
        // Stored under the caller's connection and the task id, the same pair PendingConfirmation
        // looks up below.
        if (outcome.kind == IntentOutcome::Kind::NeedsConfirmation)
            rememberConfirmation(call.sender, (*action)->command.id, outcome);
        return IntentBus::replyOf(outcome, (*action)->shape);
    }

    const auto tasks = [](const Expected<QList<TaskEntity>, TaskIntentError>& found) {
        if (!found)
            return IntentBus::replyOf(IntentOutcome::failed(found.error()), IntentBus::Shape::Tasks);
        return BusReply::ok({ IntentBus::jsonOf(*found) });
    };
    // An index past the end gives an invalid QVariant, which reads as an empty string, an empty
    // list or 0.
    const auto arg
        = [&call](qsizetype index) { return index < call.arguments.size() ? call.arguments.at(index) : QVariant(); };
    // Looking up a prompt does not remove it, so a caller can ask for it again.
    if (call.method == QLatin1String(IntentBus::kPendingConfirmation)) {
        if (const std::optional<IntentOutcome> pending = pendingConfirmation(call.sender, arg(0).toString()))
            return IntentBus::confirmationDetailsOf(*pending);
        return BusReply::error(IntentBus::errorName(QStringLiteral("noPendingConfirmation")),
            QStringLiteral("Nothing about that task waits for a confirmation."));
    }
    const TaskEntityQuery taskQuery(*context, *identities);
    if (call.method == u"GetTasks")
        return tasks(taskQuery.entities(arg(0).toStringList()));
    if (call.method == u"SuggestedTasks")
        return tasks(taskQuery.suggestedEntities());
    if (call.method == u"FindTasks")
        return tasks(taskQuery.entities(arg(0).toString()));
    // The arguments are parsed in order and the first that fails decides the error; no query runs
    // unless all three parse.
    if (call.method == u"QueryTasks") {
        const auto comparators = comparatorsOf(arg(0));
        if (!comparators)
            return invalidArgs(comparators.error());
        const auto mode = modeOf(arg(1).toString());
        if (!mode)
            return invalidArgs(mode.error());
        const auto sorts = sortsOf(arg(2));
        if (!sorts)
            return invalidArgs(sorts.error());
        // A negative limit means no limit: -1 becomes none, 20 stays 20, and 0 is passed on as a
        // limit of 0.
        const int limit = arg(3).toInt();
        return tasks(taskQuery.entities(*comparators, *mode, *sorts, limit < 0 ? std::nullopt : std::optional(limit)));
    }
    const ListEntityQuery listQuery(*context);
    if (call.method == u"GetLists")
        return BusReply::ok({ IntentBus::jsonOf(listQuery.entities(arg(0).toStringList())) });
    if (call.method == u"SuggestedLists")
        return BusReply::ok({ IntentBus::jsonOf(listQuery.suggestedEntities()) });
    // precheck() has already refused unknown names, so this covers a name listed in the signatures
    // without a branch above, or a direct call to answer().
    return BusReply::error(
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No method %1.").arg(call.method));
}

void IntentBusService::rememberConfirmation(const QString& sender, const QString& id, const IntentOutcome& outcome)
{
    const QString key = pendingKey(sender, id);
    std::lock_guard lock(m_pendingLock);
    // The order list and the hash hold the same keys. Removing the key before appending it makes a
    // repeated prompt the newest without listing it twice. With 64 prompts held, a new key makes
    // 65 and the oldest is dropped; a repeated key stays at 64 and drops nothing.
    m_pendingOrder.removeOne(key);
    m_pendingOrder.append(key);
    m_pending.insert(key, outcome);
    while (m_pendingOrder.size() > kPendingLimit)
        m_pending.remove(m_pendingOrder.takeFirst());
}

std::optional<IntentOutcome> IntentBusService::pendingConfirmation(const QString& sender, const QString& id) const
{
    std::lock_guard lock(m_pendingLock);
    const auto found = m_pending.constFind(pendingKey(sender, id));
    if (found == m_pending.cend())
        return std::nullopt;
    // Returned as a copy, because another worker may replace or drop the entry once the lock is
    // released.
    return *found;
}

Expected<QList<TaskQueryComparator>, QString> IntentBusService::comparatorsOf(const QVariant& value)
{
    // Reading moves the argument's position although the pointer is const, so a value can be
    // parsed only once. An empty array gives an empty list.
    const QDBusArgument* argument = structuresOf(value, QLatin1String("a(sv)"));
    if (!argument)
        return unexpected(QStringLiteral("The comparators are an array of (case, value)."));
    QList<TaskQueryComparator> comparators;
    argument->beginArray();
    while (!argument->atEnd()) {
        QString name;
        QDBusVariant inner;
        // Begin and end must pair around each element, or the position does not reach the next
        // one.
        argument->beginStructure();
        *argument >> name >> inner;
        argument->endStructure();
        // The value comes wrapped in a bus variant; unwrapping it gives comparatorOf() the real
        // type to check. One bad comparator fails the whole list.
        const auto comparator = comparatorOf(name, inner.variant());
        if (!comparator)
            return unexpected(comparator.error());
        comparators.append(*comparator);
    }
    argument->endArray();
    return comparators;
}

// Matched exactly: "AND" or empty text is refused, with no default mode.
Expected<TaskEntityQuery::ComparatorMode, QString> IntentBusService::modeOf(const QString& mode)
{
    if (mode == u"and")
        return TaskEntityQuery::ComparatorMode::And;
    if (mode == u"or")
        return TaskEntityQuery::ComparatorMode::Or;
    return unexpected(quoted(mode) + QStringLiteral(" is not a mode (and, or)."));
}

Expected<QList<TaskQuerySort>, QString> IntentBusService::sortsOf(const QVariant& value)
{
    const QDBusArgument* argument = structuresOf(value, QLatin1String("a(sb)"));
    if (!argument)
        return unexpected(QStringLiteral("The sorts are an array of (property, ascending)."));
    // The sorts keep the order in which they were sent.
    QList<TaskQuerySort> sorts;
    argument->beginArray();
    while (!argument->atEnd()) {
        TaskQuerySort sort;
        argument->beginStructure();
        *argument >> sort.property >> sort.ascending;
        argument->endStructure();
        sorts.append(sort);
    }
    argument->endArray();
    return sorts;
}

} // namespace zembra
