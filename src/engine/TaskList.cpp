#include "engine/TaskList.h"

#include <QHashFunctions>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>

namespace zembra {

namespace {

constexpr char16_t kFileIdPrefix[] = u"file:file://";
constexpr qsizetype kFileIdPrefixSize = std::size(kFileIdPrefix) - 1;

// Left as they are in a fully encoded path: letters, digits, "-._~" and the separator.
constexpr bool keptInPath(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'
        || c == u'_' || c == u'~' || c == u'/';
}

// "file:file://" and the path with every other character percent-encoded from its UTF-8 bytes, upper-case
// hex: what a local file URL with this path spells, for the paths whose characters need no other rule (the
// caller checks). Null for a path with a lone surrogate.
QString fileIdFromPath(QStringView path)
{
    // At most 9 units per unit of the path (a 3-byte character); most paths fit on the stack.
    QVarLengthArray<char16_t, 2048> buffer(kFileIdPrefixSize + 9 * path.size());
    char16_t* out = std::copy_n(kFileIdPrefix, kFileIdPrefixSize, buffer.data());
    auto encode = [&out](unsigned byte) {
        static constexpr char16_t kHex[] = u"0123456789ABCDEF";
        out[0] = u'%';
        out[1] = kHex[byte >> 4];
        out[2] = kHex[byte & 0xF];
        out += 3;
    };
    const char16_t* in = path.utf16();
    const char16_t* const end = in + path.size();
    while (in != end) {
        const char16_t c = *in++;
        if (keptInPath(c)) {
            *out++ = c;
        } else if (c < 0x80) {
            encode(c);
        } else if (c < 0x800) {
            encode(0xC0 | (c >> 6));
            encode(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            encode(0xE0 | (c >> 12));
            encode(0x80 | ((c >> 6) & 0x3F));
            encode(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && in != end && QChar::isLowSurrogate(*in)) {
            const char32_t u = QChar::surrogateToUcs4(c, *in++);
            encode(0xF0 | (u >> 18));
            encode(0x80 | ((u >> 12) & 0x3F));
            encode(0x80 | ((u >> 6) & 0x3F));
            encode(0x80 | (u & 0x3F));
        } else {
            return {};
        }
    }
    return QString(reinterpret_cast<const QChar*>(buffer.data()), qsizetype(out - buffer.data()));
}

} // namespace

TaskList TaskList::custom(SmartListDefinition definition)
{
    TaskList list(Custom);
    list.m_definition = std::make_shared<const SmartListDefinition>(std::move(definition));
    return list;
}

TaskList TaskList::file(QUrl fileURL, QString displayName)
{
    TaskList list(File);
    list.m_fileURL = std::move(fileURL);
    list.m_displayName = std::move(displayName);
    // The identifier is kept only when spelling it from the path would not give the URL's own string.
    QByteArray id = QByteArrayLiteral("file:") + list.m_fileURL.toEncoded(QUrl::FullyEncoded);
    if (fileIdFromPath(list.m_fileURL.path()) != QLatin1StringView(id))
        list.m_fileId = std::move(id);
    return list;
}

QString TaskList::id() const
{
    switch (m_kind) {
    case Today:
        return QStringLiteral("smart.today");
    case Upcoming:
        return QStringLiteral("smart.upcoming");
    case Inbox:
        return QStringLiteral("smart.inbox");
    case Waiting:
        return QStringLiteral("smart.waiting");
    case Completed:
        return QStringLiteral("smart.completed");
    case Custom:
        return QStringLiteral("custom.") + m_definition->idString();
    case File:
        return m_fileId.isEmpty() ? fileIdFromPath(m_fileURL.path()) : QString::fromLatin1(m_fileId);
    }
    return {};
}

size_t qHash(const TaskList& list, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(list.kind()));
    if (list.kind() == TaskList::Custom)
        seed = combine(seed, *list.definition());
    else if (list.kind() == TaskList::File) {
        seed = combine(seed, list.fileURL());
        seed = combine(seed, list.displayName());
    }
    return seed;
}

} // namespace zembra
