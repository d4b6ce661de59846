#include "engine/TaskList.h"

#include "platform/Utf8.h"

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
    // Most paths fit on the stack: up to 3 bytes a unit, each spelled in up to 3 units.
    QVarLengthArray<char, 1024> bytes(3 * path.size());
    const char* const end = utf8::encode(path, bytes.data());
    if (!end)
        return {};
    QVarLengthArray<char16_t, 2048> buffer(kFileIdPrefixSize + 3 * (end - bytes.data()));
    char16_t* out = std::copy_n(kFileIdPrefix, kFileIdPrefixSize, buffer.data());
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    for (const char* in = bytes.data(); in != end; ++in) {
        const auto byte = static_cast<unsigned char>(*in);
        if (byte < 0x80 && keptInPath(char16_t(byte))) {
            *out++ = char16_t(byte);
        } else {
            out[0] = u'%';
            out[1] = kHex[byte >> 4];
            out[2] = kHex[byte & 0xF];
            out += 3;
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
