#pragma once

#include "app/SidebarController.h"
#include "state/FolderTree.h"

#include <QHash>
#include <QObject>
#include <optional>

namespace zembra {

class AppState;

// Feeds the sidebar from the app state and hands its requests back. Every observed change of the state
// schedules one rebuild of the sidebar's inputs for the next turn of the event loop, however many fields
// changed in this one. Counts are read from the state's current index at rebuild time.
class SidebarBinding : public QObject {
    Q_OBJECT
public:
    SidebarBinding(AppState& state, SidebarController& controller, QObject* parent = nullptr);

    // Reads the state now (tests and benchmarks; the event loop does it otherwise).
    void rebuildNow();
    bool isRebuildPending() const { return m_pending; }

Q_SIGNALS:
    // The controller has the new inputs.
    void rebuilt();

private:
    void schedule();

    AppState& m_state;
    SidebarController& m_controller;
    bool m_pending = false;
    // Note colours by note, for the vault they were computed in.
    QString m_paletteVault;
    QHash<QString, int> m_palette; // by list id
};

} // namespace zembra
