#pragma once

#include "platform/OneShotTimer.h"

#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace zembra {

class Preferences;

// The expanded folders of each vault, kept in the preferences under expandedFoldersKey(vault id). Saves are
// debounced by one second so a burst of clicks writes once; `flush` writes a pending save at once (on a vault
// switch and at quit, so no change is lost).
class ExpandedFoldersStore {
public:
    ExpandedFoldersStore(Preferences& preferences, const OneShotTimerFactory& timers);
    ~ExpandedFoldersStore();

    // The stored set; empty when missing or not an array of strings.
    QSet<QString> load(const QString& vaultId) const;
    // Replaces any pending save with this one, written one second from now.
    void scheduleSave(const QString& vaultId, const QSet<QString>& folders);
    void flush();
    bool hasPendingSave() const { return m_pending.has_value(); }

private:
    struct Pending {
        QString vaultId;
        QStringList folders;
    };
    void write();

    Preferences& m_preferences;
    std::unique_ptr<OneShotTimer> m_timer;
    std::optional<Pending> m_pending;
};

} // namespace zembra
