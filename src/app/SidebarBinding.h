#pragma once

#include "app/SidebarController.h"
#include "state/FolderTree.h"

#include "index/TasksByFile.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace zembra {

class AppState;
class TaskIndex;

// Feeds the sidebar from the app state and hands its requests back. Every observed change of the state
// schedules one rebuild of the sidebar's inputs for the next turn of the event loop, however many fields
// changed in this one. Counts are read from the state's current index at rebuild time; the figures of a large
// vault's note rows and folders are read on the note list executor when the tree changes.
class SidebarBinding : public QObject {
    Q_OBJECT
public:
    // Where a large vault's figures are read; none: in place.
    using Executor = std::function<void(std::function<void()>)>;
    // Reads a large vault's figures on the state's note list executor.
    SidebarBinding(AppState& state, SidebarController& controller, QObject* parent = nullptr);
    SidebarBinding(AppState& state, SidebarController& controller, Executor figureExecutor, QObject* parent = nullptr);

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
    Executor m_figureExecutor;
    bool m_pending = false;
    // The figures of the last rebuild, kept so that the next one reads again only the notes whose tasks changed
    // (a note edit), when the vault and the tree are the same. A note's figures come from its block alone.
    struct Figures {
        QString vaultId;
        FolderNode tree; // shares the state's tree
        TasksByFile table; // the blocks the figures were read from
        std::shared_ptr<QHash<QString, SidebarCounts::NoteFigures>> notes; // by list id
        std::shared_ptr<QHash<QString, int>> folders; // open tasks by folder id, everything below included
        QHash<QString, QString> folderOfNote; // list id -> folder id
        QHash<QString, QString> parentOfFolder; // folder id -> parent folder id (none for the root)
    };
    // Every note's figures of `tree`, read from `table` and summed up the tree; `palette` keeps the note colours
    // found. Safe on any thread.
    static Figures readAllFigures(const QString& vaultId, const std::optional<Vault>& vault, const FolderNode& tree,
        const TasksByFile& table, QHash<QString, int>& palette);
    // Reads the figures on the note list executor: the rows keep the figures shown before until they arrive.
    void startFigureRead(const SidebarInputs& inputs);
    void installFigures(quint64 read, Figures figures, QHash<QString, int> palette);
    // Reads the figures of `notes`, whose blocks differ from the last read, and moves the folder sums by the
    // difference. Gives the ids of the notes read again.
    QSet<QString> readChangedFigures(const QSet<QUrl>& notes);
    // More changed notes than this in a large vault: its figures are read again on the executor.
    static constexpr qsizetype kChangedFiguresLimit = 512;

    std::optional<Figures> m_figures;
    // Note colours by note, for the vault they were computed in.
    QString m_paletteVault;
    QHash<QString, int> m_palette; // by list id
    // The figure read under way on the executor, and the tree it reads.
    quint64 m_figureReads = 0;
    std::optional<quint64> m_figureRead;
    FolderNode m_figureReadTree;
    // Figures arrived from the executor since the last rebuild.
    bool m_figuresInstalled = false;
};

} // namespace zembra
