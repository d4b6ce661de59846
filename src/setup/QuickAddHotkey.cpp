/*
 * Keeps the desktop grab in step with the stored quick-add shortcut. A write through store() comes
 * back as the preferences' change signal, which runs apply(); that registers or releases the keys
 * and records the status and sentence. Suspending blocks apply() until resume() runs it again.
 */
#include "setup/QuickAddHotkey.h"

#include "platform/Preferences.h"

namespace zembra {

QuickAddHotkey::QuickAddHotkey(Preferences& preferences, GlobalHotkey* hotkey, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_hotkey(hotkey)
{
    // The constructor grabs nothing, even with a service; the first grab needs a call to apply()
    // or setGlobalHotkey().
    if (!m_hotkey)
        m_sentence = GlobalHotkey::statusSentence(GlobalHotkey::Status::Unsupported, QString());
    connect(&m_preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == kPreference.name())
            apply();
    });
}

void QuickAddHotkey::setGlobalHotkey(GlobalHotkey* hotkey)
{
    // The old service must let go first, or it would keep the keys beside the new one.
    if (m_hotkey && m_hotkey != hotkey)
        m_hotkey->unregisterShortcut(QString::fromLatin1(kName));
    m_hotkey = hotkey;
    apply();
}

std::optional<QString> QuickAddHotkey::shortcut() const
{
    // Absent, or not a text (nobody chose that): the default stands.
    const QString stored = m_preferences.get(kPreference).trimmed();
    if (stored.isEmpty())
        return std::nullopt;
    return stored;
}

bool QuickAddHotkey::store(const std::optional<QString>& shortcut)
{
    return m_preferences.set(kPreference, shortcut.value_or(QString()));
}

GlobalHotkey::Status QuickAddHotkey::apply()
{
    // A shortcut stored while suspended is not lost: resume() calls apply(), which reads the
    // preferences afresh.
    if (m_suspended)
        return m_status;
    const QString name = QString::fromLatin1(kName);
    const std::optional<QString> keys = shortcut();
    if (!m_hotkey || !m_hotkey->isSupported()) {
        m_status = GlobalHotkey::Status::Unsupported;
        m_sentence = GlobalHotkey::statusSentence(m_status, keys.value_or(QString()));
    } else if (!keys) {
        // Removed: nothing is grabbed, and nothing is wrong.
        m_hotkey->unregisterShortcut(name);
        // Counts as Registered so that isSupported() stays true without a shortcut.
        m_status = GlobalHotkey::Status::Registered;
        m_sentence.clear();
    } else {
        m_status = m_hotkey->registerShortcut(name, *keys);
        m_sentence = GlobalHotkey::statusSentence(m_status, *keys);
    }
    Q_EMIT applied(m_status);
    return m_status;
}

void QuickAddHotkey::suspend()
{
    if (m_suspended)
        return;
    m_suspended = true;
    if (m_hotkey)
        m_hotkey->unregisterShortcut(QString::fromLatin1(kName));
}

void QuickAddHotkey::resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    apply();
}

} // namespace zembra
