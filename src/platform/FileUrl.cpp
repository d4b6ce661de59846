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

} // namespace zembra
