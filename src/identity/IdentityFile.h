#pragma once

#include "identity/IdentityRecords.h"
#include "platform/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace zembra {

// The identity file of a vault: one compact JSON object, version 2, holding every record sorted by relative path
// (code-point order), then line. Loading and saving work on the compact records directly: one pass over the
// bytes, no object per record.
class IdentityFile {
public:
    // "<escaped id>.identity.json": "%", "/" and "_" are written as %25, %2F and %5F, so two ids never share a
    // file.
    static QString fileName(const QString& vaultID);

    enum class LoadStatus { Loaded, Missing, Unusable };
    struct Loaded {
        LoadStatus status = LoadStatus::Missing;
        IdentityRecords::Data records;
    };
    // Reads the file at `path` with the note reader's rules. A missing file is Missing; one that is not a regular
    // file within the size cap, cannot be read, or is no snapshot of this vault (bad JSON, another version, a
    // missing or mistyped field, another vault's id) is Unusable.
    static Loaded load(const QString& path, const QString& vaultID);

    static std::string encode(const IdentityRecords::Data& records, const QString& vaultID, const QDateTime& savedAt,
        const QString& launchID);

    // Writes the bytes through a hidden temporary file beside `path` and an atomic rename; the error describes a
    // failure.
    static Expected<void, QString> write(const QString& path, std::string_view bytes);
};

} // namespace zembra
