#include "index/WrittenNote.h"

#include <QHash>

namespace zembra {

namespace {
// A fixed seed: both hashes are taken in this process.
constexpr size_t kSeed = 0x5a3c96e1u;
} // namespace

WrittenNote::WrittenNote(QStringView text, TaskBlockPtr block, const ParserSettings& settings)
    : m_block(block && !block->isEmpty() ? std::move(block) : TaskBlockPtr())
    , m_settings(settings)
    , m_length(text.size())
    , m_hash(qHash(text, kSeed))
    , m_valid(true)
{
}

bool WrittenNote::holds(QStringView text) const
{
    return m_valid && text.size() == m_length && qHash(text, kSeed) == m_hash;
}

} // namespace zembra
