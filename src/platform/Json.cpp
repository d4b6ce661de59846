#include "platform/Json.h"

namespace zembra::json {

namespace {
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
}

QJsonDocument parse(QByteArrayView bytes, QJsonParseError* error)
{
    if (bytes.startsWith(kByteOrderMark))
        bytes = bytes.sliced(3);
    if (!bytes.contains(kByteOrderMark))
        return QJsonDocument::fromJson(bytes.toByteArray(), error);
    // Inside a string the escape reads as the same character; anywhere else both forms are invalid JSON.
    QByteArray escaped = bytes.toByteArray();
    escaped.replace(kByteOrderMark, "\\ufeff");
    return QJsonDocument::fromJson(escaped, error);
}

QString fromUtf8(QByteArrayView bytes)
{
    qsizetype marks = 0;
    while (bytes.sliced(3 * marks).startsWith(kByteOrderMark))
        ++marks;
    if (marks == 0)
        return QString::fromUtf8(bytes);
    QString text(marks, QChar(0xFEFF));
    text += QString::fromUtf8(bytes.sliced(3 * marks));
    return text;
}

} // namespace zembra::json
