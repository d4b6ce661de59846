#pragma once

#include "platform/PreferenceKey.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>
#include <chrono>
#include <optional>
#include <type_traits>

namespace zembra {

// Typed key-value store standing in for the user defaults. Values are bool, integer (qint64), double, QString,
// QByteArray (kept distinct from strings), QVariantList and QVariantMap, nested freely. Absent differs from a
// value of the wrong type: the typed getters return nullopt for both, `contains` tells them apart.
//
// The file form is one JSON object. Every change is saved at once, and a save touches only the key it changes:
// under a lock file beside the preferences file ("<path>.lock") it reads the file as it is on disk, applies the
// change, and replaces the file atomically when that changes its content. Keys that another process changed in
// the meantime come into this store at that save (`changed` is emitted for them), so two processes sharing the
// file never drop each other's keys. One store per process: the composition root makes it and hands it on.
//
// Safe to call from any thread; the `changed(key)` signal is emitted on the thread that made the change.
class Preferences : public QObject {
    Q_OBJECT
public:
    // How long a save waits for another process's lock on the file before it gives up.
    static constexpr std::chrono::milliseconds kLockWait { 5000 };

    // In-memory store (tests).
    Preferences();
    // Store backed by a JSON file; loads it when it exists. A file that cannot be used (not a regular file,
    // too large, unreadable, not a JSON object) is moved aside ("<path>.unusable") and the store starts empty,
    // with the kept file's name recorded under kUnusableFileKept; when it cannot be moved, no change is ever
    // written over it.
    explicit Preferences(const QString& filePath, std::chrono::milliseconds lockWait = kLockWait);
    ~Preferences() override;

    // The key under which the store that moved a damaged file aside records the kept file's name, until the
    // window app has told the user about it.
    static const PreferenceKey<QString> kUnusableFileKept;
    // What the user is told about a damaged preferences file kept under `keptName`.
    static QString unusableFileSentence(const QString& keptName);

    // The file name this store moved aside when it opened (or at a later save that met a damaged file).
    std::optional<QString> keptAsideByThisProcess() const;

    template <typename T> std::optional<T> stored(const PreferenceKey<T>& key) const;
    template <typename T> T get(const PreferenceKey<T>& key) const { return stored(key).value_or(key.defaultValue()); }
    template <typename T> bool set(const PreferenceKey<T>& key, const std::type_identity_t<T>& value)
    {
        return set(key.name(), QVariant::fromValue(value));
    }
    template <typename T> bool remove(const PreferenceKey<T>& key) { return remove(key.name()); }
    template <typename T> bool contains(const PreferenceKey<T>& key) const { return contains(key.name()); }

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const; // invalid QVariant when absent
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> number(const QString& key) const; // integers read as numbers too
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> map(const QString& key) const;
    QStringList keys() const;

    // Stores a value. Supported: bool, int/qint64, double, QString, QByteArray, QVariantList, QVariantMap,
    // QStringList (stored as an array of strings). Returns false (and stores nothing) for other types or
    // when the file could not be written (its lock not taken in time included).
    bool set(const QString& key, const QVariant& value);
    bool remove(const QString& key);

    // Takes the file as it is on disk now (keys other processes saved), emitting `changed` for what differs;
    // for a process that reads settings for long but never saves. A damaged file leaves the store as it is.
    void reload();

    QString filePath() const { return m_path; }

    // JSON codec shared with tests: encodes a supported QVariant, decodes what encode wrote.
    static std::optional<QJsonValue> encode(const QVariant& value);
    static QVariant decode(const QJsonValue& value);

Q_SIGNALS:
    void changed(const QString& key);

private:
    // Saves one change (a value, or nullopt to remove the key) onto the file as it is on disk, and takes the
    // file's other keys into m_values. With m_lock held for writing. Adds the keys that changed on disk to
    // `changedElsewhere`.
    bool saveLocked(const QString& key, const std::optional<QJsonValue>& value, QStringList* changedElsewhere);
    // Replaces m_values by `object`, noting the keys whose values differ (except `own`).
    void adoptLocked(const QJsonObject& object, const QString& own, QStringList* changedElsewhere);
    // Replaces the file by `object`; false (logged) when it cannot be written.
    bool writeLocked(const QJsonObject& object) const;
    // Moves the damaged file aside; false when it cannot be moved (nothing is written over it from then on).
    bool keepAsideLocked();

    QString m_path;
    std::chrono::milliseconds m_lockWait = kLockWait;
    bool m_writeBlocked = false;
    std::optional<QString> m_keptAside;
    mutable QReadWriteLock m_lock;
    QVariantMap m_values;
};

template <typename T> std::optional<T> Preferences::stored(const PreferenceKey<T>& key) const
{
    if constexpr (std::is_same_v<T, bool>)
        return boolValue(key.name());
    else if constexpr (std::is_same_v<T, qint64>)
        return integer(key.name());
    else if constexpr (std::is_same_v<T, double>)
        return number(key.name());
    else if constexpr (std::is_same_v<T, QString>)
        return string(key.name());
    else if constexpr (std::is_same_v<T, QByteArray>)
        return data(key.name());
    else if constexpr (std::is_same_v<T, QVariantList>)
        return array(key.name());
    else if constexpr (std::is_same_v<T, QVariantMap>)
        return map(key.name());
    else {
        static_assert(std::is_same_v<T, QStringList>);
        const std::optional<QVariantList> list = array(key.name());
        if (!list)
            return std::nullopt;
        QStringList strings;
        for (const QVariant& element : *list) {
            if (element.typeId() != QMetaType::QString)
                return std::nullopt;
            strings.append(element.toString());
        }
        return strings;
    }
}

} // namespace zembra
