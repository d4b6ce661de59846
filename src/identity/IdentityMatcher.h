#pragma once

#include "identity/IdentityText.h"
#include "identity/NoteIdentity.h"

#include <QStringView>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zembra {

// Decides, for one note, which stored record each parsed task continues. Pure: it reads the note's records and
// the tasks' prepared texts and digests, and returns the assignment; the store applies it.
//
// Phases, each over what the earlier ones left open:
//   1. equal verification digests, paired by nearest line;
//   2. equal identity digests, paired by nearest line;
//   3. the first open record on the task's own line, when the identity texts are close enough;
//   4. the most similar acceptable record within 50 lines, for at most 200 open tasks.
// A pair is fuzzy when its digest group was ambiguous or it was found by similarity; phase 2 keeps a fuzzy
// record fuzzy.
class IdentityMatcher {
public:
    struct Record {
        int lineIndex = 0;
        IdentityDigest identityDigest = 0;
        IdentityDigest verificationDigest = 0;
        bool fuzzy = false;
        std::string_view identityText; // UTF-8
        // With `fromRawText`, the identity text is made from this raw task text when it is needed.
        QAnyStringView rawText;
        bool fromRawText = false;
    };

    struct Assignment {
        int record = -1; // position in the records; -1: a new task
        bool fuzzy = false;
    };

    // `records` must be sorted by line (stable). Returns one assignment per task of `note`, in its order.
    static std::vector<Assignment> match(std::span<const Record> records, const NoteIdentity& note);

    // Greedy pairing of one digest group by nearest line; ties go to the lower candidate, then the lower record
    // position. Returns (candidate position, record position) pairs.
    static std::vector<std::pair<int, int>> pairByNearestLine(std::span<const int> candidatePositions,
        std::span<const int> recordPositions, std::span<const int> candidateLines, std::span<const int> recordLines);

private:
    class Pass;
};

} // namespace zembra
