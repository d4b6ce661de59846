#pragma once

#include "platform/GlobalHotkey.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace zembra {

// Global shortcuts on X11: a passive key grab on the root window, made once for every combination of the
// CapsLock and NumLock states so that neither lock stops the shortcut. The key-up of a grabbed combination that
// was pressed fires `released`; the repeated key-downs of a held key (detectable autorepeat) fire nothing.
// Another client's grab on the same keys makes the registration fail with Taken. Off X11 every registration
// is Unsupported.
class X11GlobalHotkey final : public GlobalHotkey, public QAbstractNativeEventFilter {
public:
    explicit X11GlobalHotkey(QObject* parent = nullptr);
    ~X11GlobalHotkey() override;

    Status registerShortcut(const QString& name, const QString& shortcut) override;
    void unregisterShortcut(const QString& name) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The X modifier mask and keysym of a portable shortcut text; none for anything but one combination of
    // modifiers with a letter, digit, function key or Space.
    struct Combination {
        uint16_t modifiers = 0;
        uint32_t keysym = 0;
    };
    static std::optional<Combination> parse(const QString& shortcut);

    bool isSupported() const override { return m_connection != nullptr; }

private:
    struct Grab {
        QString name;
        uint8_t keycode = 0;
        uint16_t modifiers = 0;
        bool pressed = false;
    };
    std::optional<uint8_t> keycodeFor(uint32_t keysym) const;
    uint16_t numLockMask() const;
    QList<uint16_t> lockVariants() const;
    void ungrab(const Grab& grab);

    xcb_connection_t* m_connection = nullptr;
    uint32_t m_root = 0;
    QList<Grab> m_grabs;
};

} // namespace zembra
