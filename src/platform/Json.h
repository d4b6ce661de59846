#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>

namespace zembra::json {

// Reads JSON text as QJsonDocument::fromJson does, except that a string starting with U+FEFF keeps it:
// QJsonDocument decodes each string with QString::fromUtf8, which takes a leading U+FEFF for a byte order
// mark and drops it, so a task or a file name starting with one would come back changed. (A byte order mark
// before the document is still skipped.)
QJsonDocument parse(QByteArrayView bytes, QJsonParseError* error = nullptr);

// UTF-8 to UTF-16 with the same care: a leading U+FEFF is a character of the text. Invalid sequences become
// U+FFFD, as with QString::fromUtf8.
QString fromUtf8(QByteArrayView bytes);

} // namespace zembra::json
