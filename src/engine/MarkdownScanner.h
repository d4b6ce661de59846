#pragma once

#include <QStringView>

#include <functional>

namespace zembra {

// Tells, line by line, whether a note's line is ordinary Markdown text (a candidate for tasks and headings) or
// masked: YAML frontmatter, an HTML comment, a fenced code block or an indented code block.
//
// MarkdownLineClassifier is the state machine behind scanMarkdownLines, for callers that walk the lines
// themselves: feed it every line of a note, in order, without its "\n".
class MarkdownLineClassifier {
public:
    // True when the line is a candidate, false when it is masked.
    bool classify(QStringView line);

private:
    bool m_decided = false;
    bool m_inFrontmatter = false;
    bool m_inComment = false;
    bool m_inFence = false;
    char16_t m_fenceChar = 0;
    bool m_afterBreak = true;
};

// Called once per line: (line index, line without "\n", isCandidate). Return false to stop the scan.
using MarkdownLineVisitor = std::function<bool(int lineIndex, QStringView line, bool isCandidate)>;

// Walks the lines of `text` (split at "\n"; a "\r" stays line content) once, in order.
void scanMarkdownLines(QStringView text, const MarkdownLineVisitor& visitor);

// A line indented by at least 4 columns (space = 1, tab = 4) that is neither blank nor a list item ("- ", "* ",
// "+ " after the indentation).
bool isIndentedCodeLine(QStringView line);

} // namespace zembra
