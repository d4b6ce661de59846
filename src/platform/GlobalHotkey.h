#pragma once

#include <QObject>
#include <QString>

namespace zembra {

// A system-wide shortcut by name ("quickAdd"): `released` fires once each time the keys are let go, wherever the
// focus is; holding them down (autorepeat) fires nothing more. Shortcuts are written as portable key-sequence
// text ("Ctrl+Alt+Meta+T", Meta being the Super/Windows key).
class GlobalHotkey : public QObject {
    Q_OBJECT
public:
    enum class Status {
        Registered,
        Unsupported, // this desktop gives programs no global shortcuts
        Taken, // another program holds the keys
        Invalid, // not a shortcut this implementation can grab
    };

    using QObject::QObject;
    ~GlobalHotkey() override = default;

    // Replaces whatever `name` had.
    virtual Status registerShortcut(const QString& name, const QString& shortcut) = 0;
    virtual void unregisterShortcut(const QString& name) = 0;
    // Whether this desktop gives programs global shortcuts at all (so a removed shortcut can still be told apart
    // from one that could never work).
    virtual bool isSupported() const { return true; }

    // One sentence for a status other than Registered.
    static QString statusSentence(Status status, const QString& shortcut);

Q_SIGNALS:
    void released(const QString& name);
};

// No global shortcuts (the fallback off X11).
class NoGlobalHotkey final : public GlobalHotkey {
public:
    using GlobalHotkey::GlobalHotkey;
    Status registerShortcut(const QString&, const QString&) override { return Status::Unsupported; }
    void unregisterShortcut(const QString&) override { }
    bool isSupported() const override { return false; }
};

} // namespace zembra
