#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace zembra {

// One stored setting: its key in the preferences file, the type of its value and the value it has while nothing
// is stored. Each setting is declared once, in the library that owns it, and every read and write goes through
// that declaration (Preferences::get/stored/set/remove take it):
//
//     inline const PreferenceKey<bool> kDemoModeEnabled { "demoModeEnabled", false };
//     const bool demo = preferences.get(kDemoModeEnabled);
//
// T is one of the types the file keeps apart: bool, qint64, double, QString, QByteArray, QStringList, QVariantList,
// QVariantMap. A stored value of another type reads as absent. A family of keys, one per vault, is declared
// once as a function that builds the vault's key.
template <typename T> class PreferenceKey {
    static_assert(
        std::is_same_v<T,
            bool> || std::is_same_v<T, qint64> || std::is_same_v<T, double> || std::is_same_v<T, QString> || std::is_same_v<T, QByteArray> || std::is_same_v<T, QStringList> || std::is_same_v<T, QVariantList> || std::is_same_v<T, QVariantMap>,
        "a preference holds one of the file's value types");

public:
    template <std::size_t N>
    PreferenceKey(const char (&name)[N], T defaultValue = T {})
        : m_name(QString::fromLatin1(name, qsizetype(N - 1)))
        , m_default(std::move(defaultValue))
    {
    }
    PreferenceKey(QString name, T defaultValue)
        : m_name(std::move(name))
        , m_default(std::move(defaultValue))
    {
    }

    const QString& name() const { return m_name; }
    const T& defaultValue() const { return m_default; }

private:
    QString m_name;
    T m_default;
};

} // namespace zembra
