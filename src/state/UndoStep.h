#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace zembra {

// One note's part of an undoable change: the text to put back, and the text the note must hold for that.
struct EditSnapshot {
    QUrl url;
    QString content;
    QString expectedContent;
    friend bool operator==(const EditSnapshot&, const EditSnapshot&) = default;
};

// One undoable change of one or more notes. It keeps the vault folder it was made in: its notes are restored
// within that vault's boundary, whatever vault is shown by then.
struct UndoStep {
    QUuid id;
    QList<EditSnapshot> files; // in restore order
    QUrl vaultFolder;
    friend bool operator==(const UndoStep&, const UndoStep&) = default;
};

} // namespace zembra
