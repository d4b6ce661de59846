#pragma once

#include "engine/Vault.h"
#include "platform/PreferenceKey.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace zembra {

class Clock;
class Preferences;

// Whether the demo vault stands in for the user's vaults (General settings, developer options).
inline const PreferenceKey<bool> kDemoModeEnabled { "demoModeEnabled", false };

// The demo vault: example notes the app writes into its own data folder (AppPaths::demoVaultDir()) so a user
// can try the app without a vault. Seeding writes only missing notes; a reset deletes the demo folder - that
// folder and nothing else - and seeds it again. File-system failures leave fewer notes, never an error.
class DemoModeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY isActiveChanged)
public:
    struct DemoNote {
        QString name; // may hold folders ("Work/Hiring")
        QString text;
    };

    DemoModeManager(Preferences& preferences, const Clock& clock, QObject* parent = nullptr);

    // Starts from kDemoModeEnabled; setting it writes nothing (its callers store the key).
    bool isActive() const { return m_active; }
    void setActive(bool active);
    QString demoVaultName() const { return QStringLiteral("Demo Vault"); }

    static QUrl demoVaultURL();
    // Empty when kDemoModeEnabled is off; otherwise the demo vault (seeded first when its folder is missing).
    QList<Vault> demoVaults();
    // The demo vault whatever kDemoModeEnabled says, seeded first when its folder is missing.
    Vault demoVault();
    void seedDemoVault();
    // Deletes the demo folder and seeds it again. Refuses (false, nothing deleted) when the demo location is not
    // the app's own "DemoVault" folder under its data folder. A link in its place is removed, not followed.
    bool resetDemoVault();
    void writeDemoNotes();
    void writeDemoNote(const QString& name, const QString& text);

    // The nine notes, in writing order, with dates relative to the clock's today.
    static QList<DemoNote> demoNotes(const Clock& clock);

Q_SIGNALS:
    void isActiveChanged(bool active);

private:
    Preferences& m_preferences;
    const Clock& m_clock;
    bool m_active = false;
};

} // namespace zembra
