#pragma once

#include "engine/TaskBlock.h"
#include "identity/IdentityText.h"

#include <QHash>
#include <QRandomGenerator64>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembra {

// The relative paths of a vault's notes, numbered in the order they were added: their UTF-16 code units in one
// buffer and an open-addressing table of note numbers to find a path, rather than a string and a hash node per
// note.
class NotePaths {
public:
    qsizetype size() const { return qsizetype(m_ends.size()); }
    QStringView at(quint32 note) const
    {
        const quint32 from = note == 0 ? 0 : m_ends[note - 1];
        return QStringView(m_units.data() + from, qsizetype(m_ends[note] - from));
    }
    std::optional<quint32> find(QStringView path) const;
    // The number of the path, added when new.
    quint32 add(QStringView path);
    void reserve(qsizetype notes, qsizetype units);

private:
    void grow(size_t capacity);
    static size_t hashOf(QStringView path);

    std::u16string m_units;
    std::vector<quint32> m_ends; // by note: one past its last unit
    std::vector<quint32> m_table; // 1 + note, 0 for an empty bucket; at most half full
};

// The identity records of one vault in compact form: fixed-size records in one array, ids as 128 bits, digests as
// 64 bits, paths and rare values in side tables. A record whose task is in the block its note was last reconciled
// with is "derived": its identity text is made from that task's raw text when needed, so it keeps no text of its
// own. Other records (read from the file and not reconciled since, or missed by their note) keep their text as
// UTF-8 in one buffer, through an entry in a side table that also holds their miss fields. Not thread-safe: the
// store guards it with its lock.
class IdentityRecords {
public:
    static constexpr quint32 kNone = std::numeric_limits<quint32>::max();
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

    enum Flag : quint8 {
        InUse = 1, // the slot holds a record
        Fuzzy = 2, // provenance "fuzzy"
        TextID = 4, // the id is not a lowercase UUID text: idLow numbers it in Data::textIDs
        Derived = 8, // the identity text is that of task `detail` of the note's block (Data::blocks)
    };

    // A record id: the 128 bits of a lowercase UUID text, or the number of another text.
    struct ID {
        quint64 high = 0;
        quint64 low = 0;
        bool isText = false;
        friend bool operator==(const ID&, const ID&) = default;
    };

    struct Record {
        quint64 idHigh = 0;
        quint64 idLow = 0;
        IdentityDigest identityDigest = 0;
        IdentityDigest verificationDigest = 0;
        quint32 note = 0; // index into Data::paths
        qint32 lineIndex = 0;
        // Derived: the task's index in its note's block. Otherwise the record's entry in Data::stored, none while
        // it has neither text nor miss fields.
        quint32 detail = kNone;
        quint8 flags = 0;

        ID id() const { return { idHigh, idLow, (flags & TextID) != 0 }; }
        bool inUse() const { return (flags & InUse) != 0; }
        bool isFuzzy() const { return (flags & Fuzzy) != 0; }
        bool isDerived() const { return (flags & Derived) != 0; }
        bool hasStored() const { return !isDerived() && detail != kNone; }
    };
    static_assert(sizeof(Record) == 48);

    // The text and miss fields of a record that is not derived.
    struct Stored {
        quint32 textOffset = 0; // identity text in Data::texts
        quint32 textLength = 0;
        quint32 miss = kNone; // index into Data::misses, none when no miss field is set
    };

    // The miss fields of a record; rare, so kept beside the records.
    struct Miss {
        qint32 missCount = 0;
        qint32 firstMissLaunch = -1; // index into Data::launchIDs
        qint64 firstMissAt = kNoTime; // milliseconds since the epoch, UTC
        qint64 lastMissAt = kNoTime;
    };

    // Everything a save writes, copyable without a per-record allocation.
    struct Data {
        std::vector<Record> records; // slots, some unused
        std::vector<Stored> stored; // some unused
        std::vector<Miss> misses;
        std::string texts;
        // By note: the block its derived records were matched in (null when it has none). Shared with the
        // parse results, never changed.
        std::vector<TaskBlockPtr> blocks;
        NotePaths paths; // relative path of each note
        QStringList textIDs;
        QHash<QString, quint32> textIDNumbers;
        QStringList launchIDs;

        // The note of a path, added when new.
        quint32 noteOf(QStringView path) { return paths.add(path); }
        // The id of a text: its bits when it is a lowercase UUID, else its number (added when new).
        ID idOf(QStringView text);
        ID idOfUtf8(std::string_view text);
        ID textID(const QString& text);
        std::optional<ID> findID(QStringView text) const;
        QString idText(const Record& record) const;
        qint32 launchOf(const QString& launchID);
        // The record's identity text: the stored one, or one made in `scratch` from its task's raw text.
        std::string_view identityText(const Record& record, std::string& scratch) const;
        // The raw text of a derived record's task.
        QAnyStringView derivedRawText(const Record& record) const
        {
            return blocks[record.note]->rawText(int(record.detail));
        }
        const Miss* missOf(const Record& record) const
        {
            if (!record.hasStored())
                return nullptr;
            const quint32 miss = stored[record.detail].miss;
            return miss == kNone ? nullptr : &misses[miss];
        }
    };

    IdentityRecords() = default;
    // Takes records in file order: a later record with an id already seen replaces the earlier one, and each
    // note lists its records in that order.
    explicit IdentityRecords(Data data);

    const Data& data() const { return m_data; }
    qsizetype size() const { return m_count; }

    quint32 findSlot(QStringView id) const;
    quint32 findSlot(const ID& id) const;
    const Record& record(quint32 slot) const { return m_data.records[slot]; }
    Record& record(quint32 slot) { return m_data.records[slot]; }

    std::optional<quint32> findNote(QStringView path) const { return m_data.paths.find(path); }
    quint32 noteOf(QStringView path) { return ensureNote(path); }
    std::span<const quint32> slotsOfNote(quint32 note) const
    {
        const NoteRange& range = m_noteRanges[note];
        return std::span<const quint32>(m_slotPool.data() + range.offset, range.count);
    }
    void setSlotsOfNote(quint32 note, std::span<const quint32> slots);

    // A record with a fresh random id (version 4 UUID), in `note`, with no text and no miss fields.
    quint32 addNewRecord(quint32 note);
    // As many such records as `slots` holds, their slots written there: the index places of all are fetched
    // together rather than one after the other.
    void addNewRecords(quint32 note, std::span<quint32> slots);
    // Stores the identity text of a record unless it is the one already stored (a derived record keeps it from
    // now on). Returns whether it changed.
    bool setIdentityText(quint32 slot, std::string_view text);
    // Makes the record derived from task `task` of the note's block, which `setNoteBlock` installs before the
    // text is next read. Its stored text goes; its miss fields must be clear.
    void setDerived(quint32 slot, quint32 task);
    // Gives a derived record its own copy of its text, from its note's current block, before that block goes.
    void keepText(quint32 slot);
    const TaskBlockPtr& noteBlock(quint32 note) const { return m_data.blocks[note]; }
    void setNoteBlock(quint32 note, TaskBlockPtr block) { m_data.blocks[note] = std::move(block); }
    // Clears the miss fields. Returns whether any was set.
    bool clearMiss(quint32 slot);
    Miss& missOf(quint32 slot);
    qint32 launchOf(const QString& launchID) { return m_data.launchOf(launchID); }
    // Removes the record from its note and from the id index.
    void erase(quint32 slot);
    // Drops the texts and stored entries no record refers to any more, when they have come to outweigh the live
    // ones.
    void compactTexts();

    // Makes room for `records` more records, `storedRecords` of them with their own texts (`textBytes` in all),
    // without a reallocation.
    void reserve(qsizetype records, qsizetype storedRecords, qsizetype textBytes);

    // Storage for a pass that makes many records at once, made ahead where no lock is held: allocated and written
    // through once, so that filling it later takes no page faults.
    struct Room {
        std::vector<Record> records;
        std::vector<Stored> stored;
        std::string texts;
        std::vector<quint64> index;
        qsizetype notes = 0;
    };
    static Room makeRoom(qsizetype records, qsizetype storedRecords, qsizetype textBytes, qsizetype notes);
    // Takes the room's storage when no record was ever made here (the old, empty storage goes into `room`, to be
    // freed by the caller). Returns whether it did.
    bool adoptRoom(Room& room);

private:
    quint32 ensureNote(QStringView path);
    // Lists every record in use under its note, in slot order.
    void buildNoteRanges();
    void compactSlotPool();
    quint32 allocateSlot();
    // The record's stored entry, made when it has none (it must not be derived).
    Stored& storedOf(Record& record);
    // Stores the text in the record's stored entry (made when it has none).
    void storeText(Record& record, std::string_view text);
    // Frees the record's stored entry and its miss fields.
    void dropStored(Record& record);
    void indexInsert(quint32 slot);
    void indexErase(quint32 slot);
    quint32 indexFind(const ID& id) const;
    // Adds the slot unless its id is already indexed; returns whether it was added.
    bool indexInsertUnique(quint32 slot);
    // A fresh random version 4 UUID for the record.
    void newRandomID(Record& record);
    void growIndex(size_t minimumCapacity);
    static size_t indexCapacityFor(size_t records);
    static quint64 hashOf(const ID& id);
    size_t bucketOf(quint64 hash) const { return size_t(hash) & (m_index.size() - 1); }
    // An index entry: the slot in the low half, the hash's upper half above it, so most probes that meet
    // another id are told apart without reading its record.
    static quint64 entryOf(quint32 slot, quint64 hash) { return (hash & ~quint64(0xFFFFFFFF)) | slot; }
    static quint32 slotOfEntry(quint64 entry) { return quint32(entry); }
    static bool sameHash(quint64 entry, quint64 hash) { return (entry ^ hash) >> 32 == 0; }

    Data m_data;
    qsizetype m_count = 0;
    // The slots of each note, in its order: a range of one pool shared by all notes. A list that outgrows its range
    // moves to the end of the pool; the pool is compacted when the ranges left behind outweigh the rest.
    struct NoteRange {
        quint32 offset = 0;
        quint32 count = 0;
        quint32 capacity = 0;
    };
    std::vector<quint32> m_slotPool;
    std::vector<NoteRange> m_noteRanges; // by note
    size_t m_rangeCapacity = 0; // sum of the ranges' capacities
    std::vector<quint32> m_freeSlots;
    std::vector<quint32> m_freeMisses;
    size_t m_liveStored = 0;
    std::vector<quint64> m_index; // open addressing, linear probing; kEmptyEntry = empty
    static constexpr quint64 kEmptyEntry = ~quint64(0);
    size_t m_liveTextBytes = 0;
    QRandomGenerator64 m_random = seededGenerator();

    static QRandomGenerator64 seededGenerator();
};

} // namespace zembra
