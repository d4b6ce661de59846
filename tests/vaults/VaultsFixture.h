/*
 * Sets up vault tests with a scratch disk area and the real SandboxAccessManager and VaultManager,
 * wired to fake grants, dialogs, cloud storage and clock. The AppPaths root is moved under the
 * temp folder for the fixture's lifetime, so the registry helpers write to a path that AppPaths
 * itself reports. Tests lay out folders and registry content first, then drive the manager and
 * read its recorded debug lines.
 */
#pragma once

#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeCloudStorage.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeFolderGrants.h"
#include "support/TempVault.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <gtest/gtest.h>

namespace zembra::test {

// A vault manager that keeps its debug lines for the test to read.
class RecordingVaultManager : public VaultManager {
public:
    using VaultManager::VaultManager;
    // The method is const, so the list and its mutex are mutable; the lock lets another thread log
    // while the test reads.
    void debugLog(const QString& message) const override
    {
        QMutexLocker lock(&m_mutex);
        m_lines.append(message);
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Matches a complete line exactly; a fragment of a longer line does not count.
    bool logged(const QString& line) const { return lines().contains(line); }

private:
    mutable QMutex m_mutex;
    mutable QStringList m_lines;
};

// Temp folders for vaults, the app's own folders (AppPaths redirected) and Obsidian's registry, with the
// vault layers over fakes.
class VaultsFixture : public ::testing::Test {
protected:
    // Members are built before this body runs, so temp already exists here, but sandbox and
    // manager are constructed before the root is redirected.
    VaultsFixture() { AppPaths::setRootForTesting(temp.filePath(QStringLiteral("app"))); }
    ~VaultsFixture() override { AppPaths::setRootForTesting(QString()); }

    QString registryPath() const { return AppPaths::obsidianRegistryCandidates().constFirst(); }
    void writeRegistry(const QJsonObject& vaults, const QJsonObject& extra = {}) const
    {
        QJsonObject root = extra;
        root.insert(QStringLiteral("vaults"), vaults);
        writeRegistryBytes(QJsonDocument(root).toJson());
    }
    // Takes raw bytes so a test can also write content that is not valid JSON. ASSERT_TRUE needs a
    // void function, and its failure leaves only this helper, not the calling test.
    void writeRegistryBytes(const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(registryPath()).absolutePath());
        QFile file(registryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QJsonObject entry(const QString& path, bool open = false)
    {
        QJsonObject o { { QStringLiteral("path"), path }, { QStringLiteral("ts"), 1 } };
        // The key is left out when false, not written as false.
        if (open)
            o.insert(QStringLiteral("open"), true);
        return o;
    }
    // A folder under the temp root; with .obsidian when `obsidian`.
    QString makeFolder(const QString& relative, bool obsidian = true) const
    {
        temp.mkdir(relative);
        if (obsidian)
            temp.mkdir(relative + QStringLiteral("/.obsidian"));
        return temp.filePath(relative);
    }
    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }

    // Declaration order matters: sandbox is built from prefs, grants and dialogs, and manager from
    // sandbox, cloud and clock, so each must come after what it uses.
    TempVault temp;
    Preferences prefs;
    FakeFolderGrants grants;
    FakeDialogs dialogs;
    FakeCloudStorage cloud;
    SandboxAccessManager sandbox { prefs, grants, dialogs };
    FakeClock clock;
    RecordingVaultManager manager { prefs, sandbox, cloud, clock };
};

} // namespace zembra::test
