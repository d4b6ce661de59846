#include "platform/Preferences.h"

#include "platform/AppPaths.h"
#include "platform/FileSave.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zembra {

namespace {
// Far above any preferences the app writes; a larger file is not read.
constexpr qint64 kMaxPreferencesBytes = 16LL * 1024 * 1024;

// Byte values are written as {"$data": "<base64>"}; a map whose only key is "$data" is wrapped as
// {"$map": {...}} so the two never mix.
const QString kDataKey = QStringLiteral("$data");
const QString kMapKey = QStringLiteral("$map");
} // namespace

Preferences::Preferences() = default;

Preferences::Preferences(const QString& filePath)
    : m_path(filePath)
{
    const Expected<QByteArray, NoteReadError> bytes
        = NoteReader::readBytes(filePath, nullptr, ReadLimits { kMaxPreferencesBytes });
    if (!bytes && bytes.error() == NoteReadError::NotFound)
        return;
    QJsonParseError error {};
    const QJsonDocument doc = bytes ? json::parse(*bytes, &error) : QJsonDocument();
    if (!bytes || error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Kept for the user to look at, before the first change writes a new file in its place.
        if (const std::optional<QString> aside = keepAside(filePath)) {
            qCWarning(lcDiagnostics).noquote()
                << QStringLiteral("The preferences file is unusable; starting empty, the file is kept as %1")
                       .arg(log::priv(*aside));
        } else {
            qCWarning(lcDiagnostics).noquote()
                << QStringLiteral("The preferences file is unusable and cannot be moved aside; changes are not saved");
            m_writeBlocked = true;
        }
        return;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        m_values.insert(it.key(), decode(it.value()));
}

Preferences::~Preferences() = default;

Preferences& Preferences::shared()
{
    static Preferences* instance = new Preferences(AppPaths::preferencesFile());
    return *instance;
}

std::optional<QJsonValue> Preferences::encode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonValue(value.toDouble());
    case QMetaType::QString:
        return QJsonValue(value.toString());
    case QMetaType::QByteArray:
        return QJsonValue(QJsonObject { { kDataKey, QString::fromLatin1(value.toByteArray().toBase64()) } });
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QString& s : value.toStringList())
            array.append(s);
        return QJsonValue(array);
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            auto encoded = encode(element);
            if (!encoded)
                return std::nullopt;
            array.append(*encoded);
        }
        return QJsonValue(array);
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto encoded = encode(it.value());
            if (!encoded)
                return std::nullopt;
            object.insert(it.key(), *encoded);
        }
        if (object.size() == 1 && (object.contains(kDataKey) || object.contains(kMapKey)))
            return QJsonValue(QJsonObject { { kMapKey, object } });
        return QJsonValue(object);
    }
    default:
        return std::nullopt;
    }
}

QVariant Preferences::decode(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == double(qint64(d)) && std::abs(d) < 9.0e15)
            return QVariant::fromValue<qint64>(qint64(d));
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& element : value.toArray())
            list.append(decode(element));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.size() == 1 && object.contains(kDataKey) && object.value(kDataKey).isString())
            return QByteArray::fromBase64(object.value(kDataKey).toString().toLatin1());
        const QJsonObject inner
            = (object.size() == 1 && object.value(kMapKey).isObject()) ? object.value(kMapKey).toObject() : object;
        QVariantMap map;
        for (auto it = inner.begin(); it != inner.end(); ++it)
            map.insert(it.key(), decode(it.value()));
        return map;
    }
    default:
        return {};
    }
}

bool Preferences::contains(const QString& key) const
{
    QReadLocker lock(&m_lock);
    return m_values.contains(key);
}

QVariant Preferences::value(const QString& key) const
{
    QReadLocker lock(&m_lock);
    return m_values.value(key);
}

QStringList Preferences::keys() const
{
    QReadLocker lock(&m_lock);
    return m_values.keys();
}

std::optional<bool> Preferences::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Preferences::integer(const QString& key) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

std::optional<double> Preferences::number(const QString& key) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Double:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QString> Preferences::string(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> Preferences::data(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QVariantList> Preferences::array(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return QVariant(v.toStringList()).toList();
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> Preferences::map(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

bool Preferences::set(const QString& key, const QVariant& v)
{
    const auto encoded = encode(v);
    if (!encoded)
        return false;
    {
        QWriteLocker lock(&m_lock);
        const QVariant previous = m_values.value(key);
        const bool existed = m_values.contains(key);
        // Store the decoded form so that reads give the same types as after a reload.
        m_values.insert(key, decode(*encoded));
        if (!writeLocked()) {
            if (existed)
                m_values.insert(key, previous);
            else
                m_values.remove(key);
            return false;
        }
    }
    Q_EMIT changed(key);
    return true;
}

bool Preferences::remove(const QString& key)
{
    {
        QWriteLocker lock(&m_lock);
        if (!m_values.contains(key))
            return true;
        const QVariant previous = m_values.take(key);
        if (!writeLocked()) {
            m_values.insert(key, previous);
            return false;
        }
    }
    Q_EMIT changed(key);
    return true;
}

bool Preferences::writeLocked() const
{
    if (m_path.isEmpty())
        return true;
    if (m_writeBlocked)
        return false;
    QJsonObject object;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (auto encoded = encode(it.value()))
            object.insert(it.key(), *encoded);
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    auto saved = FileSave::replaceAtomically(m_path, QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!saved) {
        qCWarning(lcDiagnostics).noquote() << "preferences cannot be written:" << saved.error().description;
        return false;
    }
    return true;
}

} // namespace zembra
