/*
 * Converts a vault record to and from JSON, tests its folder, and decides when two records are the
 * same vault. `toJsonBytes` takes its values from `toJson` and adds only the key order, so a new
 * field has to be added to both and to `fromJson`. Equality and `qHash` use the same three fields
 * and must change together.
 */
#include "engine/Vault.h"

#include "platform/FileUrl.h"
#include "platform/Text.h"
#include "platform/VaultPath.h"

#include <QFileInfo>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace zembra {

namespace {

// Composes characters, so "e" with a combining accent and the single "é" give the same string.
QString nfc(const QString& s)
{
    return s.normalized(QString::NormalizationForm_C);
}

} // namespace

bool Vault::contains(const QUrl& file) const
{
    return VaultPath::fromUrl(path).contains(file);
}

bool Vault::isObsidianFolder(const QUrl& folder)
{
    if (!folder.isLocalFile())
        return false;
    QString dir = folder.toLocalFile();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return QFileInfo(dir + QStringLiteral(".obsidian")).isDir();
}

QJsonObject Vault::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("path"), fileUrlString(path));
    object.insert(QStringLiteral("isDefault"), isDefault);
    object.insert(QStringLiteral("isManual"), isManual);
    object.insert(QStringLiteral("isObsidian"), isObsidian);
    return object;
}

QByteArray Vault::toJsonBytes() const
{
    const QJsonObject object = toJson();
    QByteArray out = "{";
    // The keys are plain literals and need no escaping. The value "a" serialises as ["a"], 5
    // bytes, and `mid(1, 3)` takes off the brackets but keeps the quotes.
    for (const char* key : { "id", "name", "path", "isDefault", "isManual", "isObsidian" }) {
        // A one-element array serialises the value with the same escaping a document would use.
        const QByteArray array
            = QJsonDocument(QJsonArray { object.value(QLatin1String(key)) }).toJson(QJsonDocument::Compact);
        // A size above 1 means a pair already follows the opening brace.
        if (out.size() > 1)
            out += ',';
        out += '"' + QByteArray(key) + "\":" + array.mid(1, array.size() - 2);
    }
    out += '}';
    return out;
}

std::optional<Vault> Vault::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue isDefault = object.value(QStringLiteral("isDefault"));
    const QJsonValue isManual = object.value(QStringLiteral("isManual"));
    const QJsonValue isObsidian = object.value(QStringLiteral("isObsidian"));
    // A missing key yields an undefined value, which fails its type test just as a wrong type
    // does.
    if (!id.isString() || !name.isString() || !path.isString() || !isDefault.isBool() || !isManual.isBool()
        || !isObsidian.isBool())
        return std::nullopt;
    const QUrl url(path.toString(), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    Vault vault;
    vault.id = id.toString();
    vault.name = name.toString();
    vault.path = url;
    vault.isDefault = isDefault.toBool();
    vault.isManual = isManual.toBool();
    vault.isObsidian = isObsidian.toBool();
    return vault;
}

bool operator==(const Vault& a, const Vault& b)
{
    return text::nfcEqual(a.id, b.id) && text::nfcEqual(a.name, b.name) && a.path == b.path;
}

size_t qHash(const Vault& vault, size_t seed) noexcept
{
    // Normalised because equality is: hashing the raw strings could put equal vaults in different
    // buckets.
    return qHashMulti(seed, nfc(vault.id), nfc(vault.name), vault.path);
}

} // namespace zembra
