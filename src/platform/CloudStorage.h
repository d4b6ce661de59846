#pragma once

#include <QString>
#include <optional>

namespace zembra {

enum class CloudDownloadStatus { NotDownloaded, Downloaded, Current };

// Cloud-synced files whose contents may not be local yet. Linux has no such service: LocalCloudStorage says
// every file is local and there is no cloud drive folder.
class CloudStorage {
public:
    virtual ~CloudStorage() = default;
    // None when the file is not a cloud item.
    virtual std::optional<CloudDownloadStatus> downloadStatus(const QString& path) = 0;
    // Asks for the file's contents; returns at once. False when the request could not be made.
    virtual bool startDownloading(const QString& path) = 0;
    // The user's cloud drive folder, when there is one.
    virtual std::optional<QString> driveFolder() = 0;
};

class LocalCloudStorage final : public CloudStorage {
public:
    std::optional<CloudDownloadStatus> downloadStatus(const QString&) override { return std::nullopt; }
    bool startDownloading(const QString&) override { return false; }
    std::optional<QString> driveFolder() override { return std::nullopt; }
};

} // namespace zembra
