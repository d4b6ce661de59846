#pragma once

#include <QByteArray>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace zembra {

// Typed key-value store standing in for the user defaults. Values are bool, integer (qint64), double, QString,
// QByteArray (kept distinct from strings), QVariantList and QVariantMap, nested freely. Absent differs from a
// value of the wrong type: the typed getters return nullopt for both, `contains` tells them apart.
//
// The file form is one JSON object, written atomically on every change. Safe to call from any thread; the
// `changed(key)` signal is emitted on the thread that made the change.
class Preferences : public QObject {
    Q_OBJECT
public:
    // In-memory store (tests).
    Preferences();
    // Store backed by a JSON file; loads it when it exists. A file that cannot be used (not a regular file,
    // too large, unreadable, not a JSON object) is moved aside ("<path>.unusable") and the store starts empty;
    // when it cannot be moved, no change is ever written over it.
    explicit Preferences(const QString& filePath);
    ~Preferences() override;

    // The process-wide store at AppPaths::preferencesFile(), created on first use.
    static Preferences& shared();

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
    // when the file could not be written.
    bool set(const QString& key, const QVariant& value);
    bool remove(const QString& key);

    QString filePath() const { return m_path; }

    // JSON codec shared with tests: encodes a supported QVariant, decodes what encode wrote.
    static std::optional<QJsonValue> encode(const QVariant& value);
    static QVariant decode(const QJsonValue& value);

Q_SIGNALS:
    void changed(const QString& key);

private:
    bool writeLocked() const;

    QString m_path;
    bool m_writeBlocked = false;
    mutable QReadWriteLock m_lock;
    QVariantMap m_values;
};

} // namespace zembra
