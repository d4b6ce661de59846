#pragma once

#include "app/SidebarController.h"
#include "state/FolderTree.h"

#include "index/TasksByFile.h"

#include <QHash>
#include <QObject>
#include <memory>
#include <optional>

namespace zembra {

class AppState;
class TaskIndex;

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
    // The figures of the last rebuild, kept so that the next one reads again only the notes whose tasks changed
    // (a note edit), when the vault, the tree and the index object are the same.
    struct Figures {
        QString vaultId;
        std::weak_ptr<const TaskIndex> index;
        FolderNode tree; // shares the state's tree
        TasksByFile table; // the blocks the figures were read from
        std::shared_ptr<QHash<QString, SidebarCounts::NoteFigures>> notes; // by list id
        std::shared_ptr<QHash<QString, int>> folders; // open tasks by folder id, everything below included
        QHash<QString, QString> folderOfNote; // list id -> folder id
        QHash<QString, QString> parentOfFolder; // folder id -> parent folder id (none for the root)
    };
    // Reads every note's figures and sums them up the tree.
    void readAllFigures(const TaskIndex& index, const SidebarInputs& inputs);
    // Reads the figures of the notes whose blocks differ from the last read and moves the folder sums by the
    // difference. Gives the ids of the notes read again.
    QSet<QString> readChangedFigures(const TaskIndex& index);

    std::optional<Figures> m_figures;
    // Note colours by note, for the vault they were computed in.
    QString m_paletteVault;
    QHash<QString, int> m_palette; // by list id
};

} // namespace zembra
