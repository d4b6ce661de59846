/*
 * Gives tests a temporary folder and resolves relative paths inside it, so reads, writes and new
 * folders share filePath().
 */
#include "support/TempVault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zembra::test {

// The six X characters are replaced to give each object its own folder.
TempVault::TempVault()
    : m_dir(QDir::tempPath() + QStringLiteral("/zembra-test-XXXXXX"))
{
}

QString TempVault::filePath(const QString& relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

QUrl TempVault::url(const QString& relative) const
{
    return QUrl::fromLocalFile(filePath(relative));
}

QString TempVault::write(const QString& relative, const QByteArray& bytes) const
{
    const QString path = filePath(relative);
    // Missing parent folders are made first, so "a/b.md" works in an empty vault.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

QString TempVault::writeText(const QString& relative, const QString& text) const
{
    return write(relative, text.toUtf8());
}

QByteArray TempVault::read(const QString& relative) const
{
    QFile file(filePath(relative));
    // A file that cannot be opened reads as empty bytes, just like an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool TempVault::mkdir(const QString& relative) const
{
    return QDir().mkpath(filePath(relative));
}

} // namespace zembra::test
