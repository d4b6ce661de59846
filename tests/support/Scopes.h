#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QtMessageHandler>

namespace zembra::test {

// Switches the process's time zone (TZ) for the lifetime of the object and puts the previous setting back, also
// when a failed assertion ends the test early.
class ZoneSwitch {
public:
    explicit ZoneSwitch(const char* zone);
    ~ZoneSwitch();
    ZoneSwitch(const ZoneSwitch&) = delete;
    ZoneSwitch& operator=(const ZoneSwitch&) = delete;

    // Moves to another zone; the destructor still restores the setting from before the first switch.
    void set(const char* zone);

private:
    QByteArray m_saved;
    bool m_had;
};

// Points the app's own folders (AppPaths) at `root` for the lifetime of the object, then back to the defaults.
class AppPathsRoot {
public:
    explicit AppPathsRoot(const QString& root);
    ~AppPathsRoot();
    AppPathsRoot(const AppPathsRoot&) = delete;
    AppPathsRoot& operator=(const AppPathsRoot&) = delete;
};

// Installs a Qt message handler for the lifetime of the object, or until restore(), then puts the previous one back.
class MessageHandlerScope {
public:
    explicit MessageHandlerScope(QtMessageHandler handler);
    ~MessageHandlerScope();
    MessageHandlerScope(const MessageHandlerScope&) = delete;
    MessageHandlerScope& operator=(const MessageHandlerScope&) = delete;

    void restore();

private:
    QtMessageHandler m_previous;
    bool m_installed = true;
};

// Points HOME and the XDG folders at a temporary folder for the lifetime of the object (the window app and the
// `zembra` process read them), then puts the previous values back.
class EmptyHome {
public:
    EmptyHome();
    ~EmptyHome();
    EmptyHome(const EmptyHome&) = delete;
    EmptyHome& operator=(const EmptyHome&) = delete;

    QString path() const { return m_dir.path(); }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};

// Writes "zmb.firstRunComplete" and "demoModeEnabled" into the preferences file of the current home, so a window
// app started there opens its main window on the demo vault. Call it after the home is in place.
void seedDemoRun();

} // namespace zembra::test
