#pragma once

#include "tests/state/StateFixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QWidget>
#include <memory>

namespace zembra::test {

// The app state fixture, plus a state whose preferences live in a file whose folder can be turned into a
// regular file: from then on no preference can be written, also when the tests run as root.
class VaultSettingsFixture : public StateFixture {
protected:
    ~VaultSettingsFixture() override { state.reset(); }

    QString preferencesFolder() const { return temp.filePath(QStringLiteral("prefs")); }

    // The state over the file-backed preferences (the vault manager keeps the in-memory ones).
    AppState& makeStateOverFile()
    {
        filePrefs = std::make_unique<Preferences>(preferencesFolder() + QStringLiteral("/preferences.json"));
        options.bootstrap = true;
        state = std::make_unique<AppState>(
            AppState::Dependencies { *filePrefs, clock, manager, sandbox, demo, identity, badge, hooks }, options);
        return *state;
    }
    void breakPreferenceWrites()
    {
        ASSERT_TRUE(QDir(preferencesFolder()).removeRecursively());
        temp.write(QStringLiteral("prefs"), "a regular file where the folder was");
    }

    // Selects the vault and waits for its first scan.
    void selectAndScan(const Vault& vault)
    {
        state->selectVault(vault);
        ASSERT_TRUE(waitForScan());
        settle();
    }

    template <typename T = QWidget> static T* child(QWidget* root, const QString& name)
    {
        T* found = root->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    std::unique_ptr<Preferences> filePrefs;
};

} // namespace zembra::test
