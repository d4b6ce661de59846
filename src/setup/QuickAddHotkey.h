#pragma once

#include "platform/GlobalHotkey.h"
#include "platform/PreferenceKey.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace zembra {

class Preferences;

// The global quick-add shortcut: which keys it uses, kept in the preferences, and its grab through the desktop's
// GlobalHotkey. The stored text is the shortcut in portable notation; an empty text means the user removed it;
// no stored text means the default. Any change of the stored text is grabbed again at once, except while the
// grab is suspended (a recorder has the keyboard), which lets the current keys be recorded.
class QuickAddHotkey : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kName = "quickAdd";
    static constexpr const char* kDefault = "Ctrl+Alt+Meta+T";
    // The shortcut the user chose, as portable key-sequence text; empty text when they removed it.
    static inline const PreferenceKey<QString> kPreference { "zmb.hotkey.quickAdd", QString::fromLatin1(kDefault) };

    // `hotkey` may be null: no desktop grab (the status says unsupported).
    QuickAddHotkey(Preferences& preferences, GlobalHotkey* hotkey, QObject* parent = nullptr);

    // Changes the grabbing service (null: none) and grabs with it.
    void setGlobalHotkey(GlobalHotkey* hotkey);
    GlobalHotkey* globalHotkey() const { return m_hotkey; }

    // The shortcut in use; none when removed.
    std::optional<QString> shortcut() const;
    // Stores a shortcut (none: removed); false when the preferences could not be written. The grab follows.
    bool store(const std::optional<QString>& shortcut);

    // Grabs the stored shortcut (or lets go of the keys when removed).
    GlobalHotkey::Status apply();
    // While suspended the keys are let go; resume grabs them again.
    void suspend();
    void resume();
    bool isSuspended() const { return m_suspended; }

    // The outcome of the last grab, and its sentence (empty when in place or removed).
    GlobalHotkey::Status status() const { return m_status; }
    QString sentence() const { return m_sentence; }
    bool isSupported() const { return m_status != GlobalHotkey::Status::Unsupported; }

Q_SIGNALS:
    // After every grab (not while suspended).
    void applied(zembra::GlobalHotkey::Status status);

private:
    Preferences& m_preferences;
    QPointer<GlobalHotkey> m_hotkey;
    bool m_suspended = false;
    GlobalHotkey::Status m_status = GlobalHotkey::Status::Unsupported;
    QString m_sentence;
};

} // namespace zembra
