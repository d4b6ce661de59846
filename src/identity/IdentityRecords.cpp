/*
 * Keeps task identity records in flat arrays and finds them by id or by note. A record occupies a
 * numbered slot; its binary id is hashed into `m_index`, and its note number selects a range of
 * `m_slotPool` that lists the note's slots. A record's text is either a piece of one shared
 * string, reached through a stored entry, or derived from its note's block when asked for. Erasing
 * recycles slots at once but leaves stored entries and text bytes behind until `compactTexts`. New
 * records are indexed by `addNewRecords` but listed under their note only by `setSlotsOfNote`.
 */
#include "identity/IdentityRecords.h"

#include <algorithm>

namespace zembra {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Accepts lowercase digits only. An uppercase UUID is therefore handled as a text id, which keeps
// its spelling; as bits it would come back in lowercase.
int hexValue(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return int(c - U'0');
    if (c >= U'a' && c <= U'f')
        return int(c - U'a' + 10);
    return -1;
}

bool isUuidDash(qsizetype i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

// The 128 bits of a UUID in its 36-character lowercase text form; none for any other text.
template <typename Char> std::optional<IdentityRecords::ID> uuidBits(const Char* text, qsizetype size)
{
    if (size != 36)
        return std::nullopt;
    quint64 words[2] = { 0, 0 };
    int digits = 0;
    for (qsizetype i = 0; i < 36; ++i) {
        const auto c = char32_t(text[i]);
        if (isUuidDash(i)) {
            if (c != U'-')
                return std::nullopt;
            continue;
        }
        const int value = hexValue(c);
        if (value < 0)
            return std::nullopt;
        // Digits 0 to 15 fill the high word and 16 to 31 the low one, each pushing the earlier
        // digits up by four bits.
        quint64& word = words[digits / 16];
        word = (word << 4) | quint64(value);
        ++digits;
    }
    return IdentityRecords::ID { words[0], words[1], false };
}

// The inverse of `uuidBits`, written from the last character backwards. Digit 31 is the lowest
// four bits of the low word (shift 0), digit 16 its highest (shift 60), and digit 15 starts again
// at shift 0 of the high word.
QString uuidText(quint64 high, quint64 low)
{
    char16_t out[36];
    int digit = 31;
    for (int i = 35; i >= 0; --i) {
        if (isUuidDash(i)) {
            out[i] = u'-';
            continue;
        }
        const quint64 word = digit >= 16 ? low : high;
        out[i] = char16_t(kHex[(word >> (4 * (15 - digit % 16))) & 0xF]);
        --digit;
    }
    return QString(reinterpret_cast<const QChar*>(out), 36);
}

// The shifts fold high bits into low ones on both sides of the multiplication, so the high bits of
// an id also influence the low bits of the hash.
size_t mix(quint64 value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    return size_t(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Note paths

size_t NotePaths::hashOf(QStringView path)
{
    return size_t(qHash(path, 0x9E3779B9u));
}

// Table entries hold the note number plus one, so that 0 can mean an empty bucket. The loop has no
// other end than a match or an empty bucket, so the table must never become full.
std::optional<quint32> NotePaths::find(QStringView path) const
{
    if (m_table.empty())
        return std::nullopt;
    const size_t mask = m_table.size() - 1;
    for (size_t bucket = hashOf(path) & mask;; bucket = (bucket + 1) & mask) {
        const quint32 entry = m_table[bucket];
        if (entry == 0)
            return std::nullopt;
        if (at(entry - 1) == path)
            return entry - 1;
    }
}

// Returns the existing number for a known path. New paths are numbered in order of arrival, and
// their characters go to the end of one shared buffer.
quint32 NotePaths::add(QStringView path)
{
    if (const std::optional<quint32> known = find(path))
        return *known;
    // Keeps the table at most half full. The ninth path finds 18 greater than 16, so the table
    // doubles to 32 before the path goes in.
    if (2 * (m_ends.size() + 1) > m_table.size())
        grow(std::max<size_t>(16, 2 * m_table.size()));
    const quint32 note = quint32(m_ends.size());
    m_units.append(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size()));
    m_ends.push_back(quint32(m_units.size()));
    const size_t mask = m_table.size() - 1;
    size_t bucket = hashOf(path) & mask;
    while (m_table[bucket] != 0)
        bucket = (bucket + 1) & mask;
    m_table[bucket] = note + 1;
    return note;
}

// Sizes the table for the expected notes at once, which saves the repeated rehashing in `add`. For
// 100 notes an empty table goes from 16 up to 256, the first power of two that is at least 200.
void NotePaths::reserve(qsizetype notes, qsizetype units)
{
    if (notes <= 0)
        return;
    m_ends.reserve(size_t(notes));
    m_units.reserve(size_t(std::max<qsizetype>(units, 0)));
    size_t capacity = std::max<size_t>(16, m_table.size());
    while (capacity < 2 * size_t(notes))
        capacity *= 2;
    if (capacity > m_table.size())
        grow(capacity);
}

// `capacity` must be a power of two, because buckets are chosen with `capacity - 1` as a mask.
// Known paths are distinct, so they are placed without comparing them.
void NotePaths::grow(size_t capacity)
{
    m_table.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (quint32 note = 0; note < quint32(m_ends.size()); ++note) {
        size_t bucket = hashOf(at(note)) & mask;
        while (m_table[bucket] != 0)
            bucket = (bucket + 1) & mask;
        m_table[bucket] = note + 1;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Data

IdentityRecords::ID IdentityRecords::Data::idOf(QStringView text)
{
    // Registers an unknown text id as a side effect; `findID` is the lookup that leaves the data
    // unchanged.
    if (const std::optional<ID> bits = uuidBits(text.utf16(), text.size()))
        return *bits;
    return textID(text.toString());
}

IdentityRecords::ID IdentityRecords::Data::idOfUtf8(std::string_view text)
{
    if (const std::optional<ID> bits = uuidBits(reinterpret_cast<const uchar*>(text.data()), qsizetype(text.size())))
        return *bits;
    return textID(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

// Gives equal texts the same number, which is the text's position in `textIDs`. `idText` reads it
// back from there, so entries in that list must not be moved or removed.
IdentityRecords::ID IdentityRecords::Data::textID(const QString& key)
{
    auto it = textIDNumbers.constFind(key);
    if (it == textIDNumbers.constEnd()) {
        it = textIDNumbers.insert(key, quint32(textIDs.size()));
        textIDs.append(key);
    }
    return { 0, it.value(), true };
}

std::optional<IdentityRecords::ID> IdentityRecords::Data::findID(QStringView text) const
{
    if (const std::optional<ID> bits = uuidBits(text.utf16(), text.size()))
        return bits;
    const auto it = textIDNumbers.constFind(text.toString());
    if (it == textIDNumbers.constEnd())
        return std::nullopt;
    return ID { 0, it.value(), true };
}

QString IdentityRecords::Data::idText(const Record& record) const
{
    if (record.flags & TextID)
        return textIDs.at(qsizetype(record.idLow));
    return uuidText(record.idHigh, record.idLow);
}

// The view points into `scratch` for a derived record and into the shared text otherwise. It is
// good only until that string is next changed, so it should not be held across a call that stores
// text.
std::string_view IdentityRecords::Data::identityText(const Record& record, std::string& scratch) const
{
    if (record.isDerived()) {
        scratch.clear();
        IdentityText::appendIdentityText(derivedRawText(record), scratch);
        return scratch;
    }
    if (record.detail == kNone)
        return {};
    const Stored& entry = stored[record.detail];
    return std::string_view(texts).substr(entry.textOffset, entry.textLength);
}

// Returns the launch's position in the list, adding it when new. The search is linear.
qint32 IdentityRecords::Data::launchOf(const QString& launchID)
{
    const qsizetype at = launchIDs.indexOf(launchID);
    if (at >= 0)
        return qint32(at);
    launchIDs.append(launchID);
    return qint32(launchIDs.size() - 1);
}

// ---------------------------------------------------------------------------------------------------------------
// The table

QRandomGenerator64 IdentityRecords::seededGenerator()
{
    quint32 seed[8];
    QRandomGenerator::system()->fillRange(seed);
    return QRandomGenerator64(seed, 8);
}

// Rebuilds from the loaded data everything that is not part of it: the id index, free slots,
// counters and note ranges. Each record in use must carry a note number below the number of paths.
IdentityRecords::IdentityRecords(Data data)
    : m_data(std::move(data))
{
    m_noteRanges.resize(size_t(m_data.paths.size()));
    m_data.blocks.resize(size_t(m_data.paths.size()));
    m_index.assign(indexCapacityFor(m_data.records.size()), kEmptyEntry);
    for (quint32 slot = 0; slot < quint32(m_data.records.size()); ++slot) {
        Record& record = m_data.records[slot];
        if (!record.inUse()) {
            m_freeSlots.push_back(slot);
            continue;
        }
        // `erase` already works here because the note ranges are still empty, so it finds no slot
        // to unlist. The earlier record was counted in a previous round, which keeps `m_count`
        // right after the decrement.
        if (!indexInsertUnique(slot)) {
            // A duplicated id: the later record replaces the earlier one, and is listed under its own path.
            erase(indexFind(record.id()));
            indexInsertUnique(slot);
        }
        if (record.isDerived() && !m_data.blocks[record.note]) {
            // Nothing to derive the text from: the record keeps none.
            record.flags = quint8(record.flags & ~Derived);
            // The detail held a task number. Left in place without the flag, it would be read as
            // an index into the stored entries just below.
            record.detail = kNone;
        }
        if (record.hasStored()) {
            m_liveTextBytes += m_data.stored[record.detail].textLength;
            ++m_liveStored;
        }
        ++m_count;
    }
    // Runs last, so that slots of replaced duplicates are not listed.
    buildNoteRanges();
}

// A counting sort by note: count, turn counts into offsets, then fill. Notes with 2, 0 and 3
// records get offsets 0, 2 and 2 in a pool of 5. Within a note the slots come out in ascending
// order.
void IdentityRecords::buildNoteRanges()
{
    for (NoteRange& range : m_noteRanges)
        range = NoteRange {};
    for (const Record& record : m_data.records) {
        if (record.inUse())
            ++m_noteRanges[record.note].capacity;
    }
    quint32 offset = 0;
    for (NoteRange& range : m_noteRanges) {
        range.offset = offset;
        offset += range.capacity;
    }
    m_slotPool.assign(offset, kNone);
    m_rangeCapacity = offset;
    for (quint32 slot = 0; slot < quint32(m_data.records.size()); ++slot) {
        const Record& record = m_data.records[slot];
        if (!record.inUse())
            continue;
        NoteRange& range = m_noteRanges[record.note];
        m_slotPool[range.offset + range.count++] = slot;
    }
}

// Replaces the note's whole list, keeping the order given. `slots` must not point into the pool,
// which may be reallocated before the copy. A list that fits is written in place, and spare
// capacity stays with the note.
void IdentityRecords::setSlotsOfNote(quint32 note, std::span<const quint32> slots)
{
    NoteRange& range = m_noteRanges[note];
    if (slots.size() > range.capacity) {
        // Moves to the end of the pool, with the pool compacted first when little of it is in use.
        m_rangeCapacity -= range.capacity;
        // Emptied before compaction, so the old slots are not carried into the new pool.
        range = NoteRange {};
        compactSlotPool();
        range.offset = quint32(m_slotPool.size());
        range.capacity = quint32(slots.size());
        m_rangeCapacity += slots.size();
        m_slotPool.resize(m_slotPool.size() + slots.size());
    }
    std::copy(slots.begin(), slots.end(), m_slotPool.begin() + range.offset);
    range.count = quint32(slots.size());
}

// Ranges that moved leave gaps behind. Once the pool reaches twice the capacity in use plus 4096,
// the ranges are packed together and lose their spare capacity, so the next growth of a packed
// range moves it again.
void IdentityRecords::compactSlotPool()
{
    if (m_slotPool.size() < 2 * m_rangeCapacity + 4096)
        return;
    std::vector<quint32> pool;
    pool.reserve(m_rangeCapacity);
    for (NoteRange& range : m_noteRanges) {
        const auto first = m_slotPool.cbegin() + range.offset;
        const quint32 offset = quint32(pool.size());
        pool.insert(pool.end(), first, first + range.count);
        range.offset = offset;
        range.capacity = range.count;
    }
    m_rangeCapacity = pool.size();
    m_slotPool = std::move(pool);
}

// `records` counts additions on top of those present. The index is brought to its final size here,
// so adding that many records does not rebuild it.
void IdentityRecords::reserve(qsizetype records, qsizetype storedRecords, qsizetype textBytes)
{
    const size_t wanted = size_t(m_count + records);
    if (wanted > m_data.records.size() - m_freeSlots.size())
        m_data.records.reserve(wanted + m_freeSlots.size());
    m_data.stored.reserve(m_data.stored.size() + size_t(std::max<qsizetype>(storedRecords, 0)));
    m_data.texts.reserve(m_data.texts.size() + size_t(textBytes));
    growIndex(wanted);
}

// Prepares large buffers without touching the table's own data; `adoptRoom` swaps them in later.
// The index is sized for the full record capacity, so filling the room up causes no rebuild.
IdentityRecords::Room IdentityRecords::makeRoom(
    qsizetype records, qsizetype storedRecords, qsizetype textBytes, qsizetype notes)
{
    Room room;
    // Written once through their whole capacity, then emptied: the capacity and its pages stay.
    room.records.resize(size_t(std::max<qsizetype>(records, 0)));
    room.records.clear();
    room.stored.resize(size_t(std::max<qsizetype>(storedRecords, 0)));
    room.stored.clear();
    room.texts.resize(size_t(std::max<qsizetype>(textBytes, 0)));
    room.texts.clear();
    room.index.assign(indexCapacityFor(room.records.capacity()), kEmptyEntry);
    room.notes = notes;
    return room;
}

// Works only while the table has no records, because the room's index is blank and would lose any
// existing entry. On refusal the room is left as it was; on success it holds the old buffers.
bool IdentityRecords::adoptRoom(Room& room)
{
    if (!m_data.records.empty() || room.records.capacity() <= m_data.records.capacity())
        return false;
    m_data.records.swap(room.records);
    if (m_data.stored.empty() && room.stored.capacity() > m_data.stored.capacity())
        m_data.stored.swap(room.stored);
    // Existing text goes to the start of the empty buffer, so offsets in stored entries remain
    // valid.
    room.texts.append(m_data.texts);
    m_data.texts.swap(room.texts);
    m_index.swap(room.index);
    m_data.paths.reserve(room.notes, 0);
    m_data.blocks.reserve(size_t(std::max<qsizetype>(room.notes, 0)));
    m_noteRanges.reserve(size_t(std::max<qsizetype>(room.notes, 0)));
    m_slotPool.reserve(m_data.records.capacity());
    return true;
}

quint32 IdentityRecords::findSlot(QStringView id) const
{
    const std::optional<ID> bits = m_data.findID(id);
    return bits ? indexFind(*bits) : kNone;
}

quint32 IdentityRecords::findSlot(const ID& id) const
{
    return indexFind(id);
}

// Keeps `m_noteRanges` and `blocks` as long as the highest note number requires. A new range has
// no capacity, so its first non-empty slot list is placed at the end of the pool.
quint32 IdentityRecords::ensureNote(QStringView path)
{
    const quint32 note = m_data.noteOf(path);
    if (note >= m_noteRanges.size()) {
        m_noteRanges.resize(note + 1);
        m_data.blocks.resize(note + 1);
    }
    return note;
}

// Reuses the most recently freed slot first. A reused record still holds old values, which the
// caller has to reset. Adding a slot can move the records, so no reference to one may be held
// across this call.
quint32 IdentityRecords::allocateSlot()
{
    if (!m_freeSlots.empty()) {
        const quint32 slot = m_freeSlots.back();
        m_freeSlots.pop_back();
        return slot;
    }
    m_data.records.emplace_back();
    return quint32(m_data.records.size() - 1);
}

// Overwrites the version and variant bits and leaves the rest random. If the low word starts with
// 0111, clearing the top two bits gives 0011 and setting the first gives 1011, so that group of
// the id starts with b.
void IdentityRecords::newRandomID(Record& record)
{
    record.idHigh = (m_random.generate64() & ~quint64(0xF000)) | 0x4000; // version 4
    record.idLow = (m_random.generate64() & ~(quint64(0xC) << 60)) | (quint64(0x8) << 60); // variant 10
}

quint32 IdentityRecords::addNewRecord(quint32 note)
{
    quint32 slot = kNone;
    addNewRecords(note, std::span<quint32>(&slot, 1));
    return slot;
}

void IdentityRecords::addNewRecords(quint32 note, std::span<quint32> slots)
{
    // Must come before the loops. A rebuild indexes every record in use, so growing after the
    // flags are set would enter the new records early, and the unique insert would then reject
    // each one because of its own entry.
    growIndex(size_t(m_count) + slots.size());
    for (quint32& slot : slots) {
        slot = allocateSlot();
        Record& record = m_data.records[slot];
        record = Record {};
        record.note = note;
        record.flags = InUse;
        newRandomID(record);
        // The buckets are requested for all new records before the second loop uses any, so the
        // memory fetches can overlap.
        __builtin_prefetch(&m_index[bucketOf(hashOf(record.id()))], 1);
    }
    for (quint32 slot : slots) {
        while (!indexInsertUnique(slot))
            newRandomID(m_data.records[slot]);
        ++m_count;
    }
}

// Turns a record without details into one with a stored entry. It must not be called on a derived
// record, whose detail is a task number and not an index into `stored`. The reference is good
// until the next entry is added.
IdentityRecords::Stored& IdentityRecords::storedOf(Record& record)
{
    if (record.detail == kNone) {
        record.detail = quint32(m_data.stored.size());
        m_data.stored.emplace_back();
        ++m_liveStored;
    }
    return m_data.stored[record.detail];
}

// Appends the text and points the entry at it. The previous bytes stay in the buffer and merely
// stop counting as live, which is how `compactTexts` measures waste.
void IdentityRecords::storeText(Record& record, std::string_view text)
{
    Stored& entry = storedOf(record);
    m_liveTextBytes -= entry.textLength;
    entry.textOffset = quint32(m_data.texts.size());
    entry.textLength = quint32(text.size());
    m_data.texts.append(text);
    m_liveTextBytes += text.size();
}

// Recycles the miss at once but leaves the entry itself in `stored`, where no record refers to it
// any more.
void IdentityRecords::dropStored(Record& record)
{
    if (!record.hasStored())
        return;
    const Stored& entry = m_data.stored[record.detail];
    if (entry.miss != kNone)
        m_freeMisses.push_back(entry.miss);
    m_liveTextBytes -= entry.textLength;
    --m_liveStored;
    record.detail = kNone;
}

// Returns whether the text changed. A derived record becomes a stored one even when its text is
// the same, and a record with no stored entry counts as changed even for an empty text.
bool IdentityRecords::setIdentityText(quint32 slot, std::string_view text)
{
    Record& record = m_data.records[slot];
    if (record.isDerived()) {
        std::string scratch;
        const bool same = m_data.identityText(record, scratch) == text;
        record.flags = quint8(record.flags & ~Derived);
        record.detail = kNone;
        storeText(record, text);
        return !same;
    }
    if (record.detail != kNone) {
        const Stored& entry = m_data.stored[record.detail];
        if (std::string_view(m_data.texts).substr(entry.textOffset, entry.textLength) == text)
            return false;
    }
    storeText(record, text);
    return true;
}

// From here on `detail` is a task number in the note's block. The stored entry has to be released
// first, while `detail` still leads to it, and any miss goes with it.
void IdentityRecords::setDerived(quint32 slot, quint32 task)
{
    Record& record = m_data.records[slot];
    dropStored(record);
    record.flags = quint8(record.flags | Derived);
    record.detail = task;
}

// Writes out a derived text so the record no longer depends on its note's block. Call it before
// that block is replaced, or the text would be derived from other content.
void IdentityRecords::keepText(quint32 slot)
{
    Record& record = m_data.records[slot];
    if (!record.isDerived())
        return;
    // The buffer is reused between calls on a thread, which avoids an allocation for each text.
    thread_local std::string text;
    text.clear();
    IdentityText::appendIdentityText(m_data.derivedRawText(record), text);
    record.flags = quint8(record.flags & ~Derived);
    record.detail = kNone;
    storeText(record, text);
}

bool IdentityRecords::clearMiss(quint32 slot)
{
    Record& record = m_data.records[slot];
    if (!record.hasStored())
        return false;
    Stored& entry = m_data.stored[record.detail];
    if (entry.miss == kNone)
        return false;
    m_freeMisses.push_back(entry.miss);
    entry.miss = kNone;
    return true;
}

// Creates the miss when there is none. The text is kept first because a miss hangs on a stored
// entry, which a derived record does not have. The reference is good until another miss is added.
IdentityRecords::Miss& IdentityRecords::missOf(quint32 slot)
{
    keepText(slot);
    Record& record = m_data.records[slot];
    Stored& entry = storedOf(record);
    if (entry.miss == kNone) {
        if (!m_freeMisses.empty()) {
            entry.miss = m_freeMisses.back();
            m_freeMisses.pop_back();
        } else {
            m_data.misses.emplace_back();
            entry.miss = quint32(m_data.misses.size() - 1);
        }
        // A recycled miss still holds its former owner's values.
        m_data.misses[entry.miss] = Miss {};
    }
    return m_data.misses[entry.miss];
}

// Unlisting closes the gap and keeps the order of the note's other slots. The index entry is
// removed next, while the id is intact: its hash depends on whether the id is text, which the
// flags record. Erasing a free slot does nothing, so it cannot enter the free list twice.
void IdentityRecords::erase(quint32 slot)
{
    Record& record = m_data.records[slot];
    if (!record.inUse())
        return;
    NoteRange& range = m_noteRanges[record.note];
    const auto first = m_slotPool.begin() + range.offset;
    const auto last = first + range.count;
    range.count = quint32(std::remove(first, last, slot) - first);
    indexErase(slot);
    dropStored(record);
    record.flags = 0;
    record.detail = kNone;
    m_freeSlots.push_back(slot);
    --m_count;
}

// Rewrites the stored entries when either array has about twice what is live, plus a margin that
// spares small tables. Miss numbers are copied unchanged. Views from `identityText` must not be
// held across this call.
void IdentityRecords::compactTexts()
{
    const bool textsWasted = m_data.texts.size() >= 2 * m_liveTextBytes + (1 << 16);
    const bool entriesWasted = m_data.stored.size() >= 2 * m_liveStored + 4096;
    if (!textsWasted && !entriesWasted)
        return;
    std::vector<Stored> stored;
    stored.reserve(m_liveStored);
    std::string texts;
    if (textsWasted)
        texts.reserve(m_liveTextBytes);
    for (Record& record : m_data.records) {
        if (!record.inUse() || !record.hasStored())
            continue;
        Stored entry = m_data.stored[record.detail];
        // When only the entries are wasteful, the text buffer stays and its offsets remain
        // correct.
        if (textsWasted) {
            const quint32 offset = quint32(texts.size());
            texts.append(std::string_view(m_data.texts).substr(entry.textOffset, entry.textLength));
            entry.textOffset = offset;
        }
        record.detail = quint32(stored.size());
        stored.push_back(entry);
    }
    m_data.stored = std::move(stored);
    // Swapped, not moved: a short string moved in would be copied into the old buffer, which would stay.
    if (textsWasted)
        m_data.texts.swap(texts);
}

// ---------------------------------------------------------------------------------------------------------------
// The id index: open addressing with linear probing, at most half full.

quint64 IdentityRecords::hashOf(const ID& id)
{
    // The extra term for text ids gives text number 5 a different hash input from a UUID whose
    // high word is 0 and low word 5.
    return mix(id.high ^ (id.low * 0x9E3779B97F4A7C15ULL) ^ (id.isText ? 0x5bd1e995 : 0));
}

// Part of the hash is compared first, so a record is read only when that part agrees. The index
// always keeps empty buckets, which end the search for an unknown id.
quint32 IdentityRecords::indexFind(const ID& id) const
{
    if (m_index.empty())
        return kNone;
    const quint64 hash = hashOf(id);
    for (size_t bucket = bucketOf(hash);; bucket = (bucket + 1) & (m_index.size() - 1)) {
        const quint64 entry = m_index[bucket];
        if (entry == kEmptyEntry)
            return kNone;
        if (sameHash(entry, hash) && m_data.records[slotOfEntry(entry)].id() == id)
            return slotOfEntry(entry);
    }
}

// Does not look for duplicates, so it suits only ids known to be unique, as in a rebuild.
void IdentityRecords::indexInsert(quint32 slot)
{
    const quint64 hash = hashOf(m_data.records[slot].id());
    size_t bucket = bucketOf(hash);
    while (m_index[bucket] != kEmptyEntry)
        bucket = (bucket + 1) & (m_index.size() - 1);
    m_index[bucket] = entryOf(slot, hash);
}

bool IdentityRecords::indexInsertUnique(quint32 slot)
{
    const ID id = m_data.records[slot].id();
    const quint64 hash = hashOf(id);
    for (size_t bucket = bucketOf(hash);; bucket = (bucket + 1) & (m_index.size() - 1)) {
        const quint64 entry = m_index[bucket];
        if (entry == kEmptyEntry) {
            m_index[bucket] = entryOf(slot, hash);
            return true;
        }
        if (sameHash(entry, hash) && m_data.records[slotOfEntry(entry)].id() == id)
            return false;
    }
}

// The slot must be in the index and its record must still have the id it was entered under, since
// the search starts from that id's bucket and does not stop at an empty one.
void IdentityRecords::indexErase(quint32 slot)
{
    const size_t mask = m_index.size() - 1;
    size_t hole = bucketOf(hashOf(m_data.records[slot].id()));
    while (slotOfEntry(m_index[hole]) != slot)
        hole = (hole + 1) & mask;
    // Backward shift: later entries of the probe run move into the hole when their home allows it. An entry keeps
    // the upper half of its hash only, so its home is found from its record.
    for (size_t next = (hole + 1) & mask; m_index[next] != kEmptyEntry; next = (next + 1) & mask) {
        const size_t home = bucketOf(hashOf(m_data.records[slotOfEntry(m_index[next])].id()));
        // An entry may move only if its home is not past the hole, or lookups would start after
        // it. With hole 5 and next 7, home 5 moves and home 6 stays. The second form covers a run
        // that wraps: with 16 buckets, hole 14 and next 1, home 13 moves while 15 and 0 stay.
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            m_index[hole] = m_index[next];
            hole = next;
        }
    }
    m_index[hole] = kEmptyEntry;
}

// The result is a power of two, as the wrapping mask requires. 12 records fit in 16 buckets, 13
// need 32, and 100 need 256, because 128 holds only 96.
size_t IdentityRecords::indexCapacityFor(size_t records)
{
    // At most three entries in four buckets: probes stay short, and a vault's index takes 8 to 11 bytes a record.
    size_t capacity = 16;
    while (capacity * 3 < records * 4)
        capacity *= 2;
    return capacity;
}

// Never shrinks the index. A rebuild reads ids from the records and enters those in use, so a
// record marked in use must already have its final, unique id.
void IdentityRecords::growIndex(size_t minimumCapacity)
{
    if (!m_index.empty() && m_index.size() >= indexCapacityFor(minimumCapacity))
        return;
    m_index.assign(indexCapacityFor(minimumCapacity), kEmptyEntry);
    for (quint32 slot = 0; slot < quint32(m_data.records.size()); ++slot) {
        if (m_data.records[slot].inUse())
            indexInsert(slot);
    }
}

} // namespace zembra
