/*
 * Keeps a map of settings in memory in step with one JSON object on disk. A change is encoded
 * first, then merged under m_lock and a lock file into the file as it stands at that moment; the
 * merged object is decoded back into m_values, and reads are answered from there. Signals go out
 * after m_lock is released. A file that can't be parsed is moved aside before a new one is
 * written, and if that fails m_writeBlocked refuses later saves. Methods ending in Locked expect
 * m_lock to be held for writing already.
 */
#include "platform/Preferences.h"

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
#include <QLockFile>

namespace zembra {

namespace {
// Far above any preferences the app writes; a larger file is not read.
constexpr qint64 kMaxPreferencesBytes = 16LL * 1024 * 1024;

// Byte values are written as {"$data": "<base64>"}; a map whose only key is "$data" is wrapped as
// {"$map": {...}} so the two never mix.
const QString kDataKey = QStringLiteral("$data");
const QString kMapKey = QStringLiteral("$map");

// The preferences file as it is on disk.
struct OnDisk {
    // Absent means only that no file was found; a read error, an oversized file, bad JSON or a
    // top-level array all count as Damaged, because then there is something on disk that must not
    // be overwritten.
    enum class State { Absent, Object, Damaged } state = State::Absent;
    QJsonObject object;
};

OnDisk readFile(const QString& path)
{
    const Expected<QByteArray, NoteReadError> bytes
        = NoteReader::readBytes(path, nullptr, ReadLimits { kMaxPreferencesBytes });
    // Tested apart from the other errors: a missing file is a normal first start and gives an
    // empty object, while the others below lead to the file being moved aside.
    if (!bytes && bytes.error() == NoteReadError::NotFound)
        return {};
    QJsonParseError error {};
    const QJsonDocument doc = bytes ? json::parse(*bytes, &error) : QJsonDocument();
    if (!bytes || error.error != QJsonParseError::NoError || !doc.isObject())
        return { OnDisk::State::Damaged, {} };
    return { OnDisk::State::Object, doc.object() };
}

// The lock that keeps two processes' saves apart: taken within `wait`, or a logged reason why not.
bool lockFile(QLockFile& lock, std::chrono::milliseconds wait)
{
    // Zero turns off expiry by age, so a lock that a living process holds for long is waited for
    // and not broken. QLockFile still detects a lock whose process has died.
    lock.setStaleLockTime(0);
    if (lock.tryLock(wait))
        return true;
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        qCWarning(lcDiagnostics).noquote() << "preferences are not saved: another process kept the file locked";
        break;
    case QLockFile::PermissionError:
        qCWarning(lcDiagnostics).noquote() << "preferences are not saved: their lock file cannot be created";
        break;
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        qCWarning(lcDiagnostics).noquote() << "preferences are not saved: their lock file cannot be taken";
        break;
    }
    return false;
}

} // namespace

const PreferenceKey<QString> Preferences::kUnusableFileKept { "zmb.preferences.unusableFileKept", QString() };

QString Preferences::unusableFileSentence(const QString& keptName)
{
    return QStringLiteral("Zembra couldn't read its settings file, so it started with default settings. The old "
                          "file is kept as %1.")
        .arg(keptName);
}

// Leaves m_path empty, which saveLocked and reload take as the sign that there is no file to
// touch.
Preferences::Preferences() = default;

Preferences::Preferences(const QString& filePath, std::chrono::milliseconds lockWait)
    : m_path(filePath)
    , m_lockWait(lockWait)
{
    // This first read takes no lock. A good or absent file needs none, as saves replace the file
    // atomically; only a damaged result leads to the locked second look.
    OnDisk disk = readFile(filePath);
    if (disk.state == OnDisk::State::Damaged) {
        // Looked at again under the lock: another process may be putting a new file in place.
        QWriteLocker locker(&m_lock);
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QLockFile lock(m_path + QStringLiteral(".lock"));
        if (!lockFile(lock, m_lockWait)) {
            // Nobody can say what happens to this file next: leave it alone.
            m_writeBlocked = true;
            return;
        }
        // The second result replaces the first. If another process has meanwhile put a good file
        // in place, or the file is gone, control falls through to the loading loop, which does
        // nothing for an empty object.
        disk = readFile(filePath);
        if (disk.state == OnDisk::State::Damaged) {
            if (keepAsideLocked()) {
                // The new file says what happened, for whichever process tells the user.
                (void)writeLocked(QJsonObject { { kUnusableFileKept.name(), *m_keptAside } });
                // Also put in memory, so this store can report the kept file even when the write
                // above failed.
                m_values.insert(kUnusableFileKept.name(), *m_keptAside);
            }
            return;
        }
    }
    for (auto it = disk.object.begin(); it != disk.object.end(); ++it)
        m_values.insert(it.key(), decode(it.value()));
}

Preferences::~Preferences() = default;

std::optional<QString> Preferences::keptAsideByThisProcess() const
{
    QReadLocker lock(&m_lock);
    return m_keptAside;
}

// Needs both m_lock and the lock file held by the caller. Success sets m_keptAside, which callers
// dereference right after a true result; failure sets m_writeBlocked, which stays set for the life
// of the store.
bool Preferences::keepAsideLocked()
{
    // Kept for the user to look at, before a new file takes its place.
    if (const std::optional<QString> aside = keepAside(m_path)) {
        qCWarning(lcDiagnostics).noquote()
            << QStringLiteral("The preferences file is unusable; starting empty, the file is kept as %1")
                   .arg(log::priv(*aside));
        // Just the file name is kept, without its folder, as this is what unusableFileSentence
        // shows to the user.
        m_keptAside = QFileInfo(*aside).fileName();
        return true;
    }
    qCWarning(lcDiagnostics).noquote() << QStringLiteral(
        "The preferences file is unusable and cannot be moved aside; changes are not saved");
    m_writeBlocked = true;
    return false;
}

bool Preferences::writeLocked(const QJsonObject& object) const
{
    // Mode 0600 lets only the file's owner read and write the settings.
    auto saved
        = FileSave::replaceAtomically(m_path, QJsonDocument(object).toJson(QJsonDocument::Indented), mode_t(0600));
    if (!saved) {
        qCWarning(lcDiagnostics).noquote() << "preferences cannot be written:" << saved.error().description;
        return false;
    }
    return true;
}

// Works recursively, and one unsupported element makes the whole value fail, so a list or map is
// never stored in part. Integer types are widened to one 64-bit form and a string list becomes a
// plain array, so the original C++ type isn't always what decode gives back.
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
        // Without the wrapper, the map {"$data": "QQ=="} would come back as the single byte "A".
        // It is written as {"$map": {"$data": "QQ=="}} instead. A map whose only key is "$map"
        // needs the same, or decode would strip a level that belongs to the data.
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
        // JSON has a single number type, so a whole value becomes qint64 and others stay double:
        // 3.0 reads back as the integer 3, 2.5 as 2.5. The bound lies just below 2^53, up to which
        // a double holds whole numbers exactly.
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
        // Removes one wrapper level only. The loop below walks the inner object directly; passing
        // it to decode as a whole would turn a wrapped {"$data": ...} into bytes after all.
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

// Returns a copy made under the read lock, so the typed getters below inspect it without holding
// the lock. An absent key gives an invalid QVariant, whose type matches none of theirs.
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

// Compares the exact type, with no conversion: the string "true" or the number 1 gives nullopt.
std::optional<bool> Preferences::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

// A stored 2.5 is refused, not truncated.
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
    // Integers must be accepted here because decode turns a stored 3.0 into the integer 3; without
    // these cases a whole-valued double setting would read as absent.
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

// A string list that was saved comes back from decode as a QVariantList, so stored() for
// QStringList also reads through here and checks the elements itself.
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
    // Encoded before any lock is taken, so an unsupported type fails without touching the file or
    // memory.
    const auto encoded = encode(v);
    if (!encoded)
        return false;
    QStringList changedElsewhere;
    {
        QWriteLocker lock(&m_lock);
        if (!saveLocked(key, *encoded, &changedElsewhere))
            return false;
    }
    // Emitted after the block has released m_lock: the lock isn't recursive, so a directly
    // connected slot that reads a setting would otherwise deadlock.
    for (const QString& other : std::as_const(changedElsewhere))
        Q_EMIT changed(other);
    Q_EMIT changed(key);
    return true;
}

bool Preferences::remove(const QString& key)
{
    QStringList changedElsewhere;
    bool existed = false;
    {
        QWriteLocker lock(&m_lock);
        // Must be asked before saveLocked replaces m_values. A key that only another process had
        // written is still removed from the file, but gives no signal, since this store never
        // showed it.
        existed = m_values.contains(key);
        if (!saveLocked(key, std::nullopt, &changedElsewhere))
            return false;
    }
    for (const QString& other : std::as_const(changedElsewhere))
        Q_EMIT changed(other);
    if (existed)
        Q_EMIT changed(key);
    return true;
}

void Preferences::reload()
{
    if (m_path.isEmpty())
        return;
    const OnDisk disk = readFile(m_path);
    // An absent file isn't damaged: it counts as an empty object, so the keys held in memory are
    // dropped and reported as changed.
    if (disk.state == OnDisk::State::Damaged)
        return;
    QStringList changedElsewhere;
    {
        QWriteLocker lock(&m_lock);
        adoptLocked(disk.object, QString(), &changedElsewhere);
    }
    for (const QString& key : std::as_const(changedElsewhere))
        Q_EMIT changed(key);
}

// Compares in two passes before replacing the map: the first finds new and altered keys, the
// second those that vanished. With a=1, b=2 in memory and a=1, c=3 in the file, c and then b are
// listed. The caller's own key is left out because set and remove announce it themselves.
void Preferences::adoptLocked(const QJsonObject& object, const QString& own, QStringList* changedElsewhere)
{
    QVariantMap values;
    for (auto it = object.begin(); it != object.end(); ++it)
        values.insert(it.key(), decode(it.value()));
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() != own && m_values.value(it.key()) != it.value())
            changedElsewhere->append(it.key());
    }
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (it.key() != own && !values.contains(it.key()))
            changedElsewhere->append(it.key());
    }
    m_values = std::move(values);
}

bool Preferences::saveLocked(const QString& key, const std::optional<QJsonValue>& value, QStringList* changedElsewhere)
{
    if (m_path.isEmpty()) {
        // Stored in its decoded form, so that reads give the same types as after a reload.
        if (value)
            m_values.insert(key, decode(*value));
        else
            m_values.remove(key);
        return true;
    }
    if (m_writeBlocked)
        return false;
    // The folder has to exist before the lock file can be created in it, which matters at the very
    // first save.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lockFile(lock, m_lockWait))
        return false;

    // Read only once the lock file is held. The lock lasts until this function returns, so no
    // other store can save between this read and the write below and have its keys lost.
    OnDisk disk = readFile(m_path);
    bool write = false;
    if (disk.state == OnDisk::State::Damaged) {
        // Damaged since this store read it: kept aside as at start, and the values this store last knew (the
        // last good state) go into the new file.
        if (!keepAsideLocked())
            return false;
        for (auto it = m_values.begin(); it != m_values.end(); ++it) {
            if (auto encoded = encode(it.value()))
                disk.object.insert(it.key(), *encoded);
        }
        // Inserted after the remembered values, so it replaces an older notice among them.
        disk.object.insert(kUnusableFileKept.name(), *m_keptAside);
        // Forces the write even if the requested change alters nothing, such as removing a missing
        // key; the old file has been moved away and the rebuilt one must take its place.
        write = true;
    }
    QJsonObject merged = disk.object;
    if (value)
        merged.insert(key, *value);
    else
        merged.remove(key);
    // A save that changes nothing on disk writes nothing.
    write = write || merged != disk.object || (disk.state == OnDisk::State::Absent && !merged.isEmpty());
    // On failure m_values is left as it was, so memory doesn't show a change that wasn't saved.
    if (write && !writeLocked(merged))
        return false;
    // Runs even when nothing was written, so keys saved by other processes still arrive.
    adoptLocked(merged, key, changedElsewhere);
    return true;
}

} // namespace zembra
