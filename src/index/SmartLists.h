#pragma once

#include "engine/SmartListDefinition.h"
#include "engine/TaskModel.h"
#include "platform/PreferenceKey.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace zembra {

class Preferences;
struct WaitingRule;

// What `SmartLists::loadAll` found under a vault's key.
struct SmartListLoad {
    enum class Outcome {
        Loaded, // definitions decoded (possibly an empty array)
        NothingStored, // no data under the key
        Undecodable, // data is there but does not decode as a whole; it is left untouched
    };
    Outcome outcome = Outcome::NothingStored;
    QList<SmartListDefinition> definitions; // empty unless Loaded

    // Saving over the stored data is safe unless it could not be read.
    bool mayOverwrite() const { return outcome != Outcome::Undecodable; }
};

// Matching a task against a smart list, the folder test of its notes, and the per-vault storage.
class SmartLists {
public:
    // True when the task passes every filter: status, tags, excluded tags, date (calendar days relative to
    // `day`) and waiting. Looks at the task's own fields only.
    static bool matches(
        const SmartListDefinition& definition, const TaskItem& task, const WaitingRule& waiting, const QDate& day);

    // Whether a note with this vault-relative path takes part in the list (no folders: every note).
    static bool passesFolderTest(const SmartListDefinition& definition, const QString& vaultRelativePath);
    // The same test over the path already lowercased and the definition's folders already normalised (for
    // callers that test many notes against one list).
    static bool passesFolderTest(const QStringList& normalisedFolders, QStringView loweredPath);

    // A filter entry as matched: trimmed of "#", "/" and space at both ends, lowercased.
    static QString normalisedEntry(const QString& entry);

    // "zmb.vault." + vault id + ".smartLists"
    static PreferenceKey<QByteArray> preferenceKey(const QString& vaultId);
    static SmartListLoad loadAll(const QString& vaultId, const Preferences& preferences);
    // An empty array removes the key. Returns false when nothing could be stored.
    static bool saveAll(
        const QList<SmartListDefinition>& definitions, const QString& vaultId, Preferences& preferences);
};

} // namespace zembra
