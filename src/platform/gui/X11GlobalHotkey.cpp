/*
 * Turns a shortcut text into key grabs on the X root window and reports when the grabbed key is
 * let go. registerShortcut() gets the modifier mask and keysym from parse(), the keycode from
 * keycodeFor() and the lock key masks from lockVariants(), then stores a Grab under the caller's
 * name. nativeEventFilter() compares later key events with the stored grabs: a press marks the
 * grab and the next release emits the signal. Without an X11 connection m_connection stays null
 * and no event filter is installed.
 */
#include "platform/gui/X11GlobalHotkey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace zembra {

namespace {

constexpr uint32_t kNumLockKeysym = 0xff7f;

// xcb allocates replies and errors with malloc() and leaves freeing them to the caller, so they
// need free() and not delete.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace

X11GlobalHotkey::X11GlobalHotkey(QObject* parent)
    : GlobalHotkey(parent)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    m_connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    // The iterator starts at the first screen, and the grabs are made on that screen's root
    // window.
    m_root = xcb_setup_roots_iterator(setup).data->root;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotkey::~X11GlobalHotkey()
{
    if (!m_connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    for (const Grab& grab : std::as_const(m_grabs))
        ungrab(grab);
    // xcb buffers requests, so the ungrabs might otherwise stay unsent.
    xcb_flush(m_connection);
}

std::optional<X11GlobalHotkey::Combination> X11GlobalHotkey::parse(const QString& shortcut)
{
    const QKeySequence sequence = QKeySequence::fromString(shortcut, QKeySequence::PortableText);
    // "Ctrl+K, Ctrl+B" counts as two combinations and an empty text as none; both are refused.
    if (sequence.count() != 1)
        return std::nullopt;
    const QKeyCombination combination = sequence[0];
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    if (mods & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    Combination out;
    if (mods & Qt::ShiftModifier)
        out.modifiers |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::ControlModifier)
        out.modifiers |= XCB_MOD_MASK_CONTROL;
    // Alt is taken to be Mod1 and Meta to be Mod4, the usual X layout. nativeEventFilter() masks
    // the event state with the same four bits, so a modifier added here must be added there too.
    if (mods & Qt::AltModifier)
        out.modifiers |= XCB_MOD_MASK_1;
    if (mods & Qt::MetaModifier)
        out.modifiers |= XCB_MOD_MASK_4;
    const int key = combination.key();
    // "Ctrl+Shift+K" gives the mask 4 | 1 = 5 and the keysym 'k' (0x6b); "F5" gives 0xffbe + 4 =
    // 0xffc2.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        out.keysym = static_cast<uint32_t>('a' + (key - Qt::Key_A));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        out.keysym = static_cast<uint32_t>('0' + (key - Qt::Key_0));
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        out.keysym = 0xffbe + static_cast<uint32_t>(key - Qt::Key_F1);
    else if (key == Qt::Key_Space)
        out.keysym = 0x20;
    else
        return std::nullopt;
    // A letter or digit alone would take the key from every program.
    if (out.modifiers == 0 && !(key >= Qt::Key_F1 && key <= Qt::Key_F35))
        return std::nullopt;
    return out;
}

std::optional<uint8_t> X11GlobalHotkey::keycodeFor(uint32_t keysym) const
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const uint8_t first = setup->min_keycode;
    // X keycodes lie between 8 and 255, so the count is at most 248 and fits the uint8_t cast
    // below.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, first, static_cast<uint8_t>(count)), nullptr));
    if (!mapping)
        return std::nullopt;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    // Letters are listed lower case first, then upper case.
    const uint32_t upper = (keysym >= 'a' && keysym <= 'z') ? keysym - 'a' + 'A' : keysym;
    for (int code = 0; code < count; ++code) {
        for (int column = 0; column < perKeycode; ++column) {
            // The table is flat, with perKeycode entries for each keycode. With 7 per keycode,
            // column 1 of keycode first + 30 is at index 30 * 7 + 1 = 211.
            const uint32_t candidate = keysyms[code * perKeycode + column];
            // A match in any column will do, and the lowest keycode that has one wins.
            if (candidate == keysym || candidate == upper)
                return static_cast<uint8_t>(first + code);
        }
    }
    return std::nullopt;
}

uint16_t X11GlobalHotkey::numLockMask() const
{
    const std::optional<uint8_t> numLock = keycodeFor(kNumLockKeysym);
    if (!numLock)
        return 0;
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!mapping)
        return 0;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    // The eight rows are Shift, Lock, Control and Mod1 to Mod5. NumLock found in row 4 gives 1 <<
    // 4 = 0x10, which is Mod2. Unused slots hold 0, which is no valid keycode and so cannot match.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (keycodes[modifier * perModifier + i] == *numLock)
                return static_cast<uint16_t>(1u << modifier);
        }
    }
    return 0;
}

QList<uint16_t> X11GlobalHotkey::lockVariants() const
{
    const uint16_t numLock = numLockMask();
    // X compares a grab's modifiers exactly, so each lock state needs a grab of its own. With
    // NumLock on Mod2 the list is 0, 0x02, 0x10 and 0x12; without a NumLock modifier it is just
    // the first two.
    QList<uint16_t> variants { 0, XCB_MOD_MASK_LOCK };
    if (numLock)
        variants << numLock << static_cast<uint16_t>(numLock | XCB_MOD_MASK_LOCK);
    return variants;
}

GlobalHotkey::Status X11GlobalHotkey::registerShortcut(const QString& name, const QString& shortcut)
{
    // A name holds one shortcut at a time. The old one is given up first, so it is gone even if
    // the new one is refused below.
    unregisterShortcut(name);
    if (!m_connection)
        return Status::Unsupported;
    const std::optional<Combination> combination = parse(shortcut);
    if (!combination)
        return Status::Invalid;
    const std::optional<uint8_t> keycode = keycodeFor(combination->keysym);
    if (!keycode)
        return Status::Invalid;

    Grab grab { name, *keycode, combination->modifiers, false };
    QList<uint16_t> grabbed;
    for (uint16_t variant : lockVariants()) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 1, m_root,
            static_cast<uint16_t>(grab.modifiers | variant), grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's verdict on this grab. An unchecked request would report its error
        // later through the event queue, too late to return a status.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        // All variants or none: the ones already grabbed are released again, so a refused shortcut
        // leaves nothing behind. The access error means another client holds the combination.
        if (error) {
            for (uint16_t done : std::as_const(grabbed))
                xcb_ungrab_key(m_connection, grab.keycode, m_root, static_cast<uint16_t>(grab.modifiers | done));
            xcb_flush(m_connection);
            return error->error_code == XCB_ACCESS ? Status::Taken : Status::Invalid;
        }
        grabbed << variant;
    }
    m_grabs.append(grab);
    return Status::Registered;
}

// Queues the requests without flushing; the destructor and unregisterShortcut() flush once after
// their loops.
void X11GlobalHotkey::ungrab(const Grab& grab)
{
    for (uint16_t variant : lockVariants())
        xcb_ungrab_key(m_connection, grab.keycode, m_root, static_cast<uint16_t>(grab.modifiers | variant));
}

void X11GlobalHotkey::unregisterShortcut(const QString& name)
{
    // Runs backwards so that removeAt() does not shift entries still to be visited.
    for (qsizetype i = m_grabs.size() - 1; i >= 0; --i) {
        if (m_grabs.at(i).name != name)
            continue;
        ungrab(m_grabs.at(i));
        m_grabs.removeAt(i);
    }
    if (m_connection)
        xcb_flush(m_connection);
}

bool X11GlobalHotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result);
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client with SendEvent and is not part of the type.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout, so this cast serves for both.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Only the grab's modifiers count: the lock keys and the mouse buttons do not.
    const uint16_t modifiers
        = key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
    for (Grab& grab : m_grabs) {
        if (grab.keycode != key->detail)
            continue;
        // Autorepeat presses end up here too: they set the flag again, are swallowed and emit
        // nothing.
        if (type == XCB_KEY_PRESS) {
            if (modifiers != grab.modifiers)
                continue;
            grab.pressed = true;
            return true;
        }
        // A release is matched by keycode and flag, not by modifiers, because the user may let go
        // of Ctrl before K. For Ctrl+K the release of K then arrives without the Control bit and
        // must still count.
        if (!grab.pressed)
            continue;
        grab.pressed = false;
        // The signal is queued, so receivers run after this loop and may register or unregister
        // shortcuts without changing m_grabs under it. The name is copied because the grab may be
        // gone by then.
        const QString name = grab.name;
        QMetaObject::invokeMethod(
            this, [this, name] { Q_EMIT released(name); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

} // namespace zembra
