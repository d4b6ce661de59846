#include "telemetry/PrivacyScrubber.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>

namespace zembra::PrivacyScrubber {

namespace {

const QString kPathPlaceholder = QStringLiteral("<redacted-path>");
constexpr qsizetype kMaxKeptExtension = 10;

struct Folders {
    QString home;
    QStringList privateFolders;
};

QMutex g_mutex;
bool g_homeRead = false;
QString g_home;
QStringList g_private;

// A folder as it is matched: cleaned, without a trailing slash; "/" and relative paths are not folders
// worth masking on their own (every absolute path would go).
QString normalizedFolder(const QString& folder)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return {};
    const QString cleaned = QDir::cleanPath(folder);
    return cleaned == QLatin1String("/") ? QString() : cleaned;
}

Folders folders()
{
    QMutexLocker lock(&g_mutex);
    if (!g_homeRead) {
        g_home = normalizedFolder(qEnvironmentVariable("HOME"));
        g_homeRead = true;
    }
    return { g_home, g_private };
}

// Characters that glue to a path root from the left: "/mnt/data/home/x" holds no home folder.
bool continuesWord(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.' || c == u'-' || c == u'~';
}

bool isQuoteOrLineBreak(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'\n' || c == u'\r';
}

// Where a path that starts at `from` ends: at a quote, a line break, ": " or the end of the text.
qsizetype pathEnd(const QString& text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isQuoteOrLineBreak(c))
            return i;
        if (c == u':' && i + 1 < text.size() && text.at(i + 1) == u' ')
            return i;
    }
    return text.size();
}

// A root given as a whole folder matches when the text goes on with a slash, a space, a terminator or ends.
bool matchesFolder(const QString& text, qsizetype at, const QString& folder)
{
    if (folder.isEmpty() || !QStringView(text).mid(at).startsWith(folder))
        return false;
    const qsizetype after = at + folder.size();
    if (after == text.size())
        return true;
    const QChar c = text.at(after);
    return c == u'/' || c.isSpace() || isQuoteOrLineBreak(c) || c == u':';
}

// A root that ends in a user name ("/home/" + name) matches when a name follows.
bool matchesNamedRoot(const QString& text, qsizetype at, QLatin1String root)
{
    if (!QStringView(text).mid(at).startsWith(root))
        return false;
    const qsizetype name = at + root.size();
    if (name >= text.size())
        return false;
    const QChar c = text.at(name);
    return c != u'/' && !c.isSpace() && !isQuoteOrLineBreak(c) && c != u':';
}

bool startsPrivatePath(const QString& text, qsizetype at, const Folders& roots)
{
    if (at > 0 && continuesWord(text.at(at - 1)))
        return false;
    static const QLatin1String named[]
        = { QLatin1String("/home/"), QLatin1String("/var/home/"), QLatin1String("/Users/") };
    for (QLatin1String root : named) {
        if (matchesNamedRoot(text, at, root))
            return true;
    }
    if (matchesFolder(text, at, QStringLiteral("/root")) || matchesFolder(text, at, roots.home))
        return true;
    for (const QString& folder : roots.privateFolders) {
        if (matchesFolder(text, at, folder))
            return true;
    }
    return false;
}

bool isPlainExtensionCharacter(QChar c)
{
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

// The placeholder for a path, with the extension of its last component when it is short and plain. A path
// may run on into the rest of a sentence, so the extension is the first "." + 1 to 10 ASCII letters or
// digits that ends at a space or at the end: "a b.md for x.org" keeps ".md".
QString placeholderFor(QStringView path)
{
    const QStringView last = path.mid(path.lastIndexOf(u'/') + 1);
    for (qsizetype dot = last.indexOf(u'.', 1); dot > 0; dot = last.indexOf(u'.', dot + 1)) {
        if (last.at(dot - 1).isSpace())
            continue;
        qsizetype end = dot + 1;
        while (end < last.size() && isPlainExtensionCharacter(last.at(end)))
            ++end;
        const qsizetype length = end - dot - 1;
        if (length >= 1 && length <= kMaxKeptExtension && (end == last.size() || last.at(end).isSpace()))
            return kPathPlaceholder + u'.' + last.mid(dot + 1, length).toString();
    }
    return kPathPlaceholder;
}

QString maskPrivatePaths(const QString& text)
{
    if (!text.contains(u'/'))
        return text;
    const Folders roots = folders();
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = text.indexOf(u'/'); i >= 0 && i < text.size(); i = text.indexOf(u'/', i + 1)) {
        if (!startsPrivatePath(text, i, roots))
            continue;
        const qsizetype end = pathEnd(text, i);
        if (out.isNull())
            out.reserve(text.size());
        out += QStringView(text).mid(copied, i - copied);
        out += placeholderFor(QStringView(text).mid(i, end - i));
        copied = end;
        i = end - 1;
    }
    if (out.isNull())
        return text;
    out += QStringView(text).mid(copied);
    return out;
}

struct Patterns {
    QRegularExpression homeUserName { QStringLiteral(R"(/Users/[^/\s"'\\]+)"),
        QRegularExpression::UseUnicodePropertiesOption };
    QRegularExpression email { QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})") };
    QRegularExpression token { QStringLiteral(
                                   R"(\b(bearer\s+|(?:token|apikey|api_key)\s*[:=]\s*)[A-Za-z0-9._\-+/=]{8,})"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption };

    Patterns()
    {
        homeUserName.optimize();
        email.optimize();
        token.optimize();
    }
};

const Patterns& patterns()
{
    static const Patterns compiled;
    return compiled;
}

} // namespace

QString scrub(const QString& text)
{
    QString out = maskPrivatePaths(text);
    const Patterns& p = patterns();
    out.replace(p.homeUserName, QStringLiteral("/Users/<redacted>"));
    out.replace(p.email, QStringLiteral("<redacted-email>"));
    out.replace(p.token, QStringLiteral("\\1<redacted>"));
    return out;
}

QJsonValue scrubValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return scrub(value.toString());
    case QJsonValue::Array: {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray())
            out.append(scrubValue(element));
        return out;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QJsonObject out;
        for (auto it = object.begin(); it != object.end(); ++it)
            out.insert(it.key(), scrubValue(it.value()));
        return out;
    }
    default:
        return value;
    }
}

QVariant scrubValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return scrub(value.toString());
    case QMetaType::QStringList: {
        QStringList out;
        for (const QString& s : value.toStringList())
            out << scrub(s);
        return out;
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& element : value.toList())
            out << scrubValue(element);
        return out;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QVariantMap out;
        for (auto it = map.begin(); it != map.end(); ++it)
            out.insert(it.key(), scrubValue(it.value()));
        return out;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantHash out;
        for (auto it = hash.begin(); it != hash.end(); ++it)
            out.insert(it.key(), scrubValue(it.value()));
        return out;
    }
    default:
        return value;
    }
}

QVariantMap scrubProperties(const QVariantMap& properties)
{
    QVariantMap out;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            out.insert(it.key(), scrub(it.value().toString()));
        else
            out.insert(it.key(), it.value());
    }
    return out;
}

void setPrivateFolders(const QStringList& folders)
{
    QStringList normalized;
    for (const QString& folder : folders) {
        const QString cleaned = normalizedFolder(folder);
        if (cleaned.isEmpty())
            continue;
        normalized << cleaned;
        // The same folder reached through links shows up in errors under its real path too.
        const QString canonical = normalizedFolder(QFileInfo(cleaned).canonicalFilePath());
        if (!canonical.isEmpty() && canonical != cleaned)
            normalized << canonical;
    }
    normalized.removeDuplicates();
    QMutexLocker lock(&g_mutex);
    g_private = std::move(normalized);
}

QStringList privateFolders()
{
    QMutexLocker lock(&g_mutex);
    return g_private;
}

void testing::setHomeFolder(const QString& home)
{
    QMutexLocker lock(&g_mutex);
    g_home = normalizedFolder(home.isEmpty() ? qEnvironmentVariable("HOME") : home);
    g_homeRead = true;
}

} // namespace zembra::PrivacyScrubber
