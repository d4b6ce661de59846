/*
 * Answers the desktop shell's search calls over D-Bus from the task index. A call passes the
 * caller and interface checks, is matched by method name and then has its argument types checked.
 * Index reads share one path that yields nothing while indexing is off or when a read fails.
 * Searches return only ids, and the details of given ids come from a separate call. Opening a task
 * or the app is left to the handlers given at construction.
 */
#include "system/SearchProvider.h"

#include <QLoggingCategory>
#include <QSet>
#include <QVariantMap>

namespace zembra {

namespace {

Q_LOGGING_CATEGORY(lcSearchProvider, "zembra.SearchProvider")

const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// Compares exact meta types, with no conversion, and the count first, which keeps the indexing
// below in range. Once it passes, a branch can take its arguments by position.
bool hasTypes(const QVariantList& arguments, std::initializer_list<int> types)
{
    if (arguments.size() != qsizetype(types.size()))
        return false;
    qsizetype i = 0;
    for (const int type : types) {
        if (arguments[i++].metaType().id() != type)
            return false;
    }
    return true;
}

BusReply invalidArguments(const QString& method, const QString& signature)
{
    return BusReply::error(kInvalidArgs, QStringLiteral("%1 takes the arguments \"%2\".").arg(method, signature));
}

} // namespace

SearchProvider::SearchProvider(uint ownUid, const QString& indexPath, Handlers handlers)
    : m_ownUid(ownUid)
    , m_reader(indexPath)
    , m_handlers(std::move(handlers))
{
}

// The handler captures this provider by pointer, so the returned object must not be called once
// the provider is gone.
BusObject SearchProvider::object()
{
    return BusObject { introspection(), [this](const BusCall& call) { return handle(call); } };
}

// The signatures here and the type checks in handle() describe the same methods and have to change
// together: "as" is a string list there, "s" a string and "u" an unsigned int.
QString SearchProvider::introspection()
{
    return QStringLiteral(
        "<interface name=\"org.gnome.Shell.SearchProvider2\">"
        "<method name=\"GetInitialResultSet\"><arg type=\"as\" name=\"terms\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"results\" direction=\"out\"/></method>"
        "<method name=\"GetSubsearchResultSet\"><arg type=\"as\" name=\"previous_results\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"terms\" direction=\"in\"/><arg type=\"as\" name=\"results\" direction=\"out\"/>"
        "</method>"
        "<method name=\"GetResultMetas\"><arg type=\"as\" name=\"identifiers\" direction=\"in\"/>"
        "<arg type=\"aa{sv}\" name=\"metas\" direction=\"out\"/></method>"
        "<method name=\"ActivateResult\"><arg type=\"s\" name=\"identifier\" direction=\"in\"/>"
        "<arg type=\"as\" name=\"terms\" direction=\"in\"/><arg type=\"u\" name=\"timestamp\" direction=\"in\"/>"
        "</method>"
        "<method name=\"LaunchSearch\"><arg type=\"as\" name=\"terms\" direction=\"in\"/>"
        "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>"
        "</interface>");
}

QList<SearchEntry> SearchProvider::find(const QStringList& terms)
{
    // A missing handler counts as indexing on. The question is asked at each search, so a change
    // of the setting needs no new provider.
    if (m_handlers.indexingOn && !m_handlers.indexingOn())
        return {};
    return answer(m_reader.find(terms));
}

QList<SearchEntry> SearchProvider::entries(const QStringList& ids)
{
    // With indexing off, ids handed out earlier get no details and can no longer be opened, since
    // both go through here.
    if (m_handlers.indexingOn && !m_handlers.indexingOn())
        return {};
    return answer(m_reader.entries(ids));
}

// A failed read is logged and becomes an empty list, so the shell sees no results rather than a
// D-Bus error.
QList<SearchEntry> SearchProvider::answer(const Expected<QList<SearchEntry>, QString>& read) const
{
    if (!read) {
        qCWarning(lcSearchProvider) << read.error();
        return {};
    }
    return *read;
}

QStringList SearchProvider::resultIds(const QList<SearchEntry>& found) const
{
    QStringList ids;
    for (const SearchEntry& entry : found) {
        if (ids.size() >= kMaxResults)
            break;
        ids.append(entry.id);
    }
    return ids;
}

BusReply SearchProvider::handle(const BusCall& call)
{
    // Reported before the checks, so refused calls count as activity too.
    if (m_handlers.activity)
        m_handlers.activity();
    // A caller whose user id is not known is refused just like another user.
    if (!call.callerUid || *call.callerUid != m_ownUid) {
        return BusReply::error(QStringLiteral("com.quarnel.Zembra.Error.AccessDenied"),
            QStringLiteral("Zembra answers searches only for the user it runs as."));
    }
    // An empty interface passes, since D-Bus lets a method call leave it out.
    if (!call.interface.isEmpty() && call.interface != QLatin1String(kInterface)) {
        return BusReply::error(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
            QStringLiteral("No interface %1 here.").arg(call.interface));
    }
    const QString& method = call.method;
    const QVariantList& args = call.arguments;
    if (method == u"GetInitialResultSet") {
        if (!hasTypes(args, { QMetaType::QStringList }))
            return invalidArguments(method, QStringLiteral("as"));
        return BusReply::ok({ resultIds(find(args[0].toStringList())) });
    }
    if (method == u"GetSubsearchResultSet") {
        if (!hasTypes(args, { QMetaType::QStringList, QMetaType::QStringList }))
            return invalidArguments(method, QStringLiteral("asas"));
        // The narrower search among the previous results, in the order a new search gives.
        const QStringList previousList = args[0].toStringList();
        const QSet<QString> previous(previousList.cbegin(), previousList.cend());
        QList<SearchEntry> within;
        for (SearchEntry& entry : find(args[1].toStringList())) {
            if (previous.contains(entry.id))
                within.append(std::move(entry));
        }
        // The limit on results applies after the filter; cutting first could lose later matches
        // that were among the previous results.
        return BusReply::ok({ resultIds(within) });
    }
    if (method == u"GetResultMetas") {
        if (!hasTypes(args, { QMetaType::QStringList }))
            return invalidArguments(method, QStringLiteral("as"));
        QList<QVariantMap> metas;
        for (const SearchEntry& entry : entries(args[0].toStringList())) {
            QVariantMap meta;
            meta.insert(QStringLiteral("id"), entry.id);
            meta.insert(QStringLiteral("name"), entry.title);
            // The key is left out, not sent empty, when the entry has no description.
            if (entry.description)
                meta.insert(QStringLiteral("description"), *entry.description);
            meta.insert(QStringLiteral("gicon"), QStringLiteral("com.quarnel.Zembra"));
            metas.append(meta);
        }
        // Wrapped explicitly as a list of maps, to match the "aa{sv}" declared in the
        // introspection.
        return BusReply::ok({ QVariant::fromValue(metas) });
    }
    if (method == u"ActivateResult") {
        if (!hasTypes(args, { QMetaType::QString, QMetaType::QStringList, QMetaType::UInt }))
            return invalidArguments(method, QStringLiteral("sasu"));
        const QString id = args[0].toString();
        // Only a task the index holds is opened: the id goes on to another program as an argument.
        const bool known = !entries({ id }).isEmpty();
        // An id the index does not hold opens nothing, yet the shell still gets a normal reply.
        if (known && m_handlers.openTask)
            m_handlers.openTask(id);
        return BusReply::ok();
    }
    if (method == u"LaunchSearch") {
        if (!hasTypes(args, { QMetaType::QStringList, QMetaType::UInt }))
            return invalidArguments(method, QStringLiteral("asu"));
        if (m_handlers.openApp)
            m_handlers.openApp();
        return BusReply::ok();
    }
    // Reached only when no branch above matched the name, as each of them returns by itself.
    return BusReply::error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
        QStringLiteral("No method %1 on %2.").arg(method, QLatin1String(kInterface)));
}

} // namespace zembra
