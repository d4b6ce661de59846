/*
 * Places paths relative to a vault folder and turns relative paths back into local ones. The
 * constructor keeps the cleaned root and its NFC components, and an empty root marks a vault that
 * matches nothing. `relativePath` goes from the cheapest test to the dearest: plain prefix,
 * components, then both paths resolved on disk; `contains` rests on its answer. `resolvedInside`
 * is stricter, as it follows the links of both root and target before comparing them.
 */
#include "platform/VaultPath.h"

#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

namespace {

// ASCII text is its own NFC form, so the common case skips the normalization.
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
    // The check for an empty root has to come first: `relativeByComponents` with an empty
    // component list would accept every path.
    if (m_root.isEmpty() || !localPath.startsWith(u'/'))
        return std::nullopt;
    const QString clean = QDir::cleanPath(localPath);
    // Most paths were built from the vault folder as written: a plain prefix decides them.
    if (clean == m_root)
        return QString();
    // With root "/v", "/v/a.md" loses 3 characters and gives "a.md". The root "/" already ends in
    // the separator, so only 1 is dropped.
    if (isBelow(clean, m_root))
        return clean.sliced(m_root.size() + (m_root.endsWith(u'/') ? 0 : 1));
    if (auto relative = relativeByComponents(clean, m_components))
        return relative;
    // Reached only when both textual tests fail, since it reads the disk. The answer is then spelt
    // as in the resolved path.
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
    // An empty string means the vault folder itself, no value means outside; neither counts as
    // contained.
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
    // A root of "/" becomes empty here, because each step below adds its own separator.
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
            // Sorted so that the same entry wins each time when several names share one NFC form.
            std::sort(names.begin(), names.end());
            for (const QString& name : std::as_const(names)) {
                // An entry spelt "e" plus U+0301 matches a wanted U+00E9, and `found` takes the
                // spelling on disk.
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

// Compares in NFC but returns the rest in the spelling of `cleanPath`. For root components "home",
// "Vault", the path "/home/Vault/b/n.md" gives "b/n.md", while "/home/Vault2/n.md" fails at the
// second component.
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
        // Empty when the path does not exist, a dangling link included; the last component then
        // moves to `rest` and the parent is tried. If "/v" links to "/data/v" and "/v/gone" is
        // missing, "/v/gone/n.md" becomes "/data/v/gone/n.md".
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

std::optional<QString> VaultPath::followLinks(const QString& absolutePath)
{
    // A NUL would end the C string given to `lstat` early, so that a different path would be
    // looked at.
    if (!absolutePath.startsWith(u'/') || absolutePath.contains(QChar(0)))
        return std::nullopt;
    // The same limit the system puts on links followed in one lookup.
    int linksLeft = 40;
    QStringList done;
    QStringList todo = absolutePath.split(u'/', Qt::SkipEmptyParts);
    bool missing = false;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == u".")
            continue;
        if (part == u"..") {
            // `done` holds no unresolved link, so ".." after a link leads to the parent of its
            // target, not of the link. At the top it stays at "/".
            if (!done.isEmpty())
                done.removeLast();
            continue;
        }
        if (missing) {
            done.append(part);
            continue;
        }
        const QString path = u'/' + (done.isEmpty() ? part : done.join(u'/') + u'/' + part);
        const QByteArray native = QFile::encodeName(path);
        struct stat info { };
        if (::lstat(native.constData(), &info) != 0) {
            // Other errors, such as a folder that may not be searched, leave the place unknown,
            // which is not the same as missing.
            if (errno != ENOENT && errno != ENOTDIR)
                return std::nullopt;
            missing = true;
            done.append(part);
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            done.append(part);
            continue;
        }
        if (--linksLeft < 0)
            return std::nullopt;
        // Some file systems report a link size of 0, hence the minimum. The extra byte exposes a
        // cut-off target: a result that fills the whole buffer is refused.
        QByteArray target(qMax<qsizetype>(info.st_size, 255) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return std::nullopt;
        target.truncate(length);
        const QString link = QFile::decodeName(target);
        if (link.isEmpty() || link.contains(QChar(0)))
            return std::nullopt;
        // A relative target continues from the link's folder, which is what `done` holds, since
        // the link itself was not appended.
        if (link.startsWith(u'/'))
            done.clear();
        todo = link.split(u'/', Qt::SkipEmptyParts) + todo;
    }
    return u'/' + done.join(u'/');
}

std::optional<QString> VaultPath::resolvedInside(QStringView relativePath) const
{
    if (m_root.isEmpty() || relativePath.isEmpty() || relativePath.startsWith(u'/') || relativePath.contains(QChar(0)))
        return std::nullopt;
    // The root is resolved as well; otherwise a vault reached through a link would not be a prefix
    // of its own resolved notes.
    const std::optional<QString> root = followLinks(m_root);
    const std::optional<QString> resolved = followLinks(m_root + u'/' + relativePath.toString());
    if (!root || !resolved)
        return std::nullopt;
    if (!isBelow(*resolved, *root))
        return std::nullopt;
    return resolved;
}

// The separator test keeps "/v2/n" out of "/v". The size test comes first so that the index is in
// range, and it also excludes the folder itself and the folder with just a trailing "/".
bool VaultPath::isBelow(QStringView path, QStringView folder)
{
    if (folder.endsWith(u'/'))
        return path.size() > folder.size() && path.startsWith(folder);
    return path.size() > folder.size() + 1 && path.startsWith(folder) && path[folder.size()] == u'/';
}

} // namespace zembra
