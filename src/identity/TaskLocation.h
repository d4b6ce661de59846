#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace zembra {

// How an identity record was last matched: "exact" (an unambiguous digest, or a new task) or "fuzzy" (an
// ambiguous digest group or text similarity; unconfirmed until the user confirms it or a later pass matches it
// unambiguously).
enum class IdentityProvenance { Exact, Fuzzy };

QString rawValue(IdentityProvenance provenance);
std::optional<IdentityProvenance> identityProvenanceFromRaw(const QString& raw);

// Where a stable id pointed at its last reconciliation.
struct TaskLocation {
    QUrl fileURL;
    int lineIndex = 0;
    QString identityDigest;
    QString verificationDigest;
    IdentityProvenance provenance = IdentityProvenance::Exact;

    friend bool operator==(const TaskLocation&, const TaskLocation&) = default;
};

// The lines a task line owns: its own line through the last line of its indented block (both included).
struct TaskBlockExtent {
    int first = 0;
    int last = 0;
    // Checkbox lines inside the block after the task's own line.
    int subtaskCount = 0;
    // The block ended at a blank line and the line after it is indented deeper than the task again.
    bool hasOrphanedContinuation = false;

    friend bool operator==(const TaskBlockExtent&, const TaskBlockExtent&) = default;
};

// A task's line as re-read from disk, and whether it still holds what the identity record describes.
struct FreshTaskLine {
    struct DriftReason {
        enum class Kind { None, ContentChanged, UnconfirmedFuzzyMatch };
        Kind kind = Kind::None;
        // For ContentChanged: the stored and the now computed verification digests.
        QString expected;
        QString found;

        static DriftReason none() { return {}; }
        static DriftReason contentChanged(QString expected, QString found)
        {
            return { Kind::ContentChanged, std::move(expected), std::move(found) };
        }
        static DriftReason unconfirmedFuzzyMatch() { return { Kind::UnconfirmedFuzzyMatch, {}, {} }; }

        friend bool operator==(const DriftReason&, const DriftReason&) = default;
    };

    QString rawLine;
    QUrl fileURL;
    int lineIndex = 0;
    TaskBlockExtent block;
    bool hasDrifted = false;
    DriftReason driftReason;

    friend bool operator==(const FreshTaskLine&, const FreshTaskLine&) = default;
};

} // namespace zembra
