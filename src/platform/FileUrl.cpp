#include "platform/FileUrl.h"

namespace zembra {

QUrl fileUrl(const QString& localPath)
{
    return QUrl::fromLocalFile(localPath);
}

QString fileUrlString(const QString& localPath)
{
    return fileUrlString(fileUrl(localPath));
}

QString fileUrlString(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

QUrl compactFileUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return url;
    QUrl made = QUrl::fromLocalFile(url.toLocalFile());
    return made == url && made.toString(QUrl::FullyEncoded) == url.toString(QUrl::FullyEncoded) ? made : url;
}

QUrl parseFileUrl(const QString& string)
{
    static const QString kPrefix = QStringLiteral("file:///");
    if (string.startsWith(kPrefix) && !string.contains(u'?') && !string.contains(u'#')) {
        // Taken only when the URL made from the decoded path spells exactly this string: then parsing the string
        // gives that same URL.
        const QString path = QUrl::fromPercentEncoding(QStringView(string).sliced(kPrefix.size() - 1).toUtf8());
        QUrl made = QUrl::fromLocalFile(path);
        if (made.toString(QUrl::FullyEncoded) == string)
            return made;
    }
    const QUrl parsed(string, QUrl::StrictMode);
    return parsed.isValid() ? compactFileUrl(parsed) : parsed;
}

} // namespace zembra
