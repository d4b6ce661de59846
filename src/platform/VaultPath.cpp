#include "platform/VaultPath.h"

#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zembra {

namespace {

QString nfc(QStringView component)
{
    return text::isAsciiSimple(component) ? component.toString()
                                          : component.toString().normalized(QString::NormalizationForm_C);
}

QStringList nfcComponents(QStringView path)
{
    QStringList components;
    for (const QStringView component : path.tokenize(u'/', Qt::SkipEmptyParts))
        components.append(nfc(component));
    return components;
}

} // namespace

VaultPath::VaultPath(const QString& root)
{
    if (!root.startsWith(u'/'))
        return;
    m_root = QDir::cleanPath(root);
    m_components = nfcComponents(m_root);
}

VaultPath VaultPath::fromUrl(const QUrl& root)
{
    return VaultPath(root.isLocalFile() ? root.toLocalFile() : QString());
}

std::optional<QString> VaultPath::relativePath(const QString& localPath) const
{
    if (m_root.isEmpty() || !localPath.startsWith(u'/'))
        return std::nullopt;
    const QString clean = QDir::cleanPath(localPath);
    // Most paths were built from the vault folder as written: a plain prefix decides them.
    if (clean == m_root)
        return QString();
    if (isBelow(clean, m_root))
        return clean.sliced(m_root.size() + (m_root.endsWith(u'/') ? 0 : 1));
    if (auto relative = relativeByComponents(clean, m_components))
        return relative;
    return relativeByComponents(resolvedPath(clean), nfcComponents(resolvedPath(m_root)));
}

std::optional<QString> VaultPath::relativePath(const QUrl& file) const
{
    if (!file.isLocalFile())
        return std::nullopt;
    return relativePath(file.toLocalFile());
}

bool VaultPath::contains(const QString& localPath) const
{
    const std::optional<QString> relative = relativePath(localPath);
    return relative && !relative->isEmpty();
}

bool VaultPath::contains(const QUrl& file) const
{
    return file.isLocalFile() && contains(file.toLocalFile());
}

QString VaultPath::absolutePath(QStringView relativePath) const
{
    if (relativePath.isEmpty())
        return m_root;
    QString path = m_root;
    if (!path.endsWith(u'/'))
        path += u'/';
    path += relativePath;
    return path;
}

QString VaultPath::existingPath(QStringView relativePath) const
{
    const QString given = absolutePath(relativePath);
    // ASCII names have one spelling; a path that exists as given needs no search.
    if (relativePath.isEmpty() || text::isAsciiSimple(relativePath) || QFileInfo(given).exists()
        || QFileInfo(given).isSymLink())
        return given;
    QString path = m_root.endsWith(u'/') ? m_root.chopped(1) : m_root;
    const QList<QStringView> components = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString wanted = nfc(components[i]);
        const QString asGiven = path + u'/' + components[i].toString();
        QString found;
        if (QFileInfo(asGiven).exists() || QFileInfo(asGiven).isSymLink()) {
            found = components[i].toString();
        } else {
            QStringList names
                = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            std::sort(names.begin(), names.end());
            for (const QString& name : std::as_const(names)) {
                if (nfc(name) == wanted) {
                    found = name;
                    break;
                }
            }
        }
        if (found.isEmpty()) {
            // Nothing on disk answers to this name: the rest of the path stays as given.
            for (qsizetype j = i; j < components.size(); ++j)
                path += u'/' + components[j].toString();
            return path;
        }
        path += u'/' + found;
    }
    return path;
}

std::optional<QString> VaultPath::relativeByComponents(
    const QString& cleanPath, const QStringList& rootComponents) const
{
    const QList<QStringView> components = QStringView(cleanPath).split(u'/', Qt::SkipEmptyParts);
    if (components.size() < rootComponents.size())
        return std::nullopt;
    for (qsizetype i = 0; i < rootComponents.size(); ++i) {
        if (nfc(components[i]) != rootComponents[i])
            return std::nullopt;
    }
    QString relative;
    for (qsizetype i = rootComponents.size(); i < components.size(); ++i) {
        if (!relative.isEmpty())
            relative += u'/';
        relative += components[i];
    }
    return relative;
}

QString VaultPath::resolvedPath(const QString& localPath)
{
    const QString clean = QDir::cleanPath(localPath);
    QString existing = clean;
    QString rest;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + u'/' + rest);
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            return clean;
        const QString component = existing.sliced(slash + 1);
        rest = rest.isEmpty() ? component : component + u'/' + rest;
        existing.truncate(slash);
    }
}

bool VaultPath::isBelow(QStringView path, QStringView folder)
{
    if (folder.endsWith(u'/'))
        return path.size() > folder.size() && path.startsWith(folder);
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path[folder.size()] == u'/';
}

} // namespace zembra
