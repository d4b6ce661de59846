#pragma once

#include "identity/NoteIdentity.h"

namespace zembra {

// What a caller learned about one note for identity reconciliation.
struct ParseOutcome {
    enum class Kind {
        Parsed, // the note was read and parsed: `identity` holds the texts and digests of all its tasks
        Unavailable, // reading failed this time; nothing is concluded
        Deleted, // the note no longer exists
    };

    Kind kind = Kind::Unavailable;
    NoteIdentity identity;
    // The block `identity` was made from, task for task, when there is one: the store keeps it and makes the
    // texts of the note's records from it when needed, instead of keeping copies.
    TaskBlockPtr block;

    static ParseOutcome parsed(NoteIdentity identity) { return { Kind::Parsed, std::move(identity), {} }; }
    // Prepares the identity texts of the parse result on the calling thread.
    static ParseOutcome parsed(const QList<TaskItem>& tasks) { return parsed(NoteIdentity::ofTasks(tasks)); }
    static ParseOutcome parsed(TaskBlockPtr block)
    {
        if (!block)
            return parsed(NoteIdentity {});
        NoteIdentity identity = NoteIdentity::ofBlock(*block);
        return { Kind::Parsed, std::move(identity), std::move(block) };
    }
    static ParseOutcome unavailable() { return { Kind::Unavailable, {}, {} }; }
    static ParseOutcome deleted() { return { Kind::Deleted, {}, {} }; }
};

} // namespace zembra
