#pragma once

#include "engine/TaskBlock.h"
#include "engine/TaskModel.h"

#include <QStringView>
#include <cstddef>

namespace zembra {

// A note as this app has just written it: the tasks parsed from the text written, the settings they were parsed
// with, and a check of that text. The index takes the block as the note's entry at once; whenever it reads the
// note again it keeps that very block while the file still holds the text, and parses only what another program
// saved since. Made on the writer's thread, right after the write.
class WrittenNote {
public:
    WrittenNote() = default;
    WrittenNote(QStringView text, TaskBlockPtr block, const ParserSettings& settings);

    // Null when the text holds no tasks.
    const TaskBlockPtr& block() const { return m_block; }
    const ParserSettings& settings() const { return m_settings; }
    bool isValid() const { return m_valid; }
    // Whether `text` (a note read back, without its byte-order mark) is the text written.
    bool holds(QStringView text) const;

private:
    TaskBlockPtr m_block;
    ParserSettings m_settings;
    qsizetype m_length = 0;
    size_t m_hash = 0;
    bool m_valid = false;
};

} // namespace zembra
