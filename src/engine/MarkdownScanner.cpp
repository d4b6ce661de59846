/*
 * Splits a note at "\n" and decides for each line whether it is ordinary text or masked, in one
 * forward pass. The answer depends on earlier lines, so one classifier has to see the lines of a
 * note from the first on, without gaps. Its checks are ranked: frontmatter, then comments, then
 * fences, then indentation, and a line settled by one check never reaches the next.
 */
#include "engine/MarkdownScanner.h"

#include "platform/Text.h"

namespace zembra {

namespace {
bool startsWithThree(QStringView t, char16_t c)
{
    return t.size() >= 3 && t[0] == c && t[1] == c && t[2] == c;
}
} // namespace

bool isIndentedCodeLine(QStringView line)
{
    int width = 0;
    qsizetype i = 0;
    for (; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c == u' ')
            width += 1;
        else if (c == u'\t')
            width += 4;
        else
            break;
    }
    if (i == line.size() || width < 4)
        return false;
    const QStringView r = line.sliced(i);
    if (r.size() >= 2 && r[1] == u' ' && (r[0] == u'-' || r[0] == u'*' || r[0] == u'+'))
        return false;
    return true;
}

bool MarkdownLineClassifier::classify(QStringView line)
{
    const QStringView t = text::trimmed(line);

    // Only the first non-blank line can open frontmatter; a later "---" is ordinary text.
    if (!m_decided && !t.isEmpty()) {
        m_decided = true;
        if (t == u"---") {
            m_inFrontmatter = true;
            return false;
        }
    } else if (m_inFrontmatter) {
        if (t == u"---" || t == u"...")
            m_inFrontmatter = false;
        return false;
    }

    if (m_inComment) {
        if (line.contains(u"-->"))
            m_inComment = false;
        return false;
    }

    if (const qsizetype open = line.indexOf(u"<!--"); open >= 0) {
        // The whole line is masked even when the comment closes on it; only an unclosed one
        // carries over.
        m_inComment = !line.sliced(open + 4).contains(u"-->");
        return false;
    }

    const char16_t fence = startsWithThree(t, u'`') ? u'`' : startsWithThree(t, u'~') ? u'~' : 0;
    if (fence != 0) {
        if (!m_inFence) {
            m_inFence = true;
            m_fenceChar = fence;
        } else if (m_fenceChar == fence) {
            // A "~~~" inside a "```" block leaves it open, since only the opening character closes
            // it.
            m_inFence = false;
            m_fenceChar = 0;
        }
        return false;
    }

    if (m_inFence)
        return false;

    // Indentation counts as code only after a blank line or another code line; after a paragraph,
    // "    more" is a continuation and stays a candidate.
    const bool candidate = m_afterBreak ? !isIndentedCodeLine(line) : true;
    m_afterBreak = t.isEmpty() || !candidate;
    return candidate;
}

void scanMarkdownLines(QStringView text, const MarkdownLineVisitor& visitor)
{
    MarkdownLineClassifier classifier;
    qsizetype start = 0;
    for (int index = 0;; ++index) {
        const qsizetype nl = text.indexOf(u'\n', start);
        const QStringView line = nl < 0 ? text.sliced(start) : text.sliced(start, nl - start);
        if (!visitor(index, line, classifier.classify(line)) || nl < 0)
            return;
        start = nl + 1;
    }
}

} // namespace zembra
