/*
 * Works out what a task row shows, without painting it: its due label, its status glyph, its title
 * with formatting and links, and which rows need drawing again. A title passes through several
 * steps: the chip tags are cut from the text, the rest is parsed as inline Markdown, and the
 * result is kept under a key made of the text and those tags. That title cache is the only state
 * shared between calls, and it has no lock; the other functions work from their arguments alone.
 */
#include "views/TaskRowLogic.h"

#include "engine/WikiLinks.h"
#include "platform/DayCalendar.h"
#include "platform/UrlOpener.h"
#include "views/PresentationHelpers.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

namespace zembra {

void collectTaskIDs(const TaskItem& task, QSet<QString>& ids)
{
    ids.insert(task.id());
    for (const TaskItem& subtask : task.subtasks)
        collectTaskIDs(subtask, ids);
}

QList<int> rowsToRedraw(const RowMarks& before, const RowMarks& after, const QStringList& rowIds)
{
    QList<int> rows;
    if (before == after)
        return rows;
    // Walks the rows rather than the sets, so an id without a row costs nothing, an id on two rows
    // gives both, and the result is in ascending order.
    for (int row = 0; row < rowIds.size(); ++row) {
        const QString& id = rowIds[row];
        if (id.isEmpty())
            continue;
        if (before.completingIDs.contains(id) != after.completingIDs.contains(id))
            rows.append(row);
    }
    return rows;
}

std::optional<DueLabel> rowDueLabel(
    const TaskBlock& block, int task, bool todayList, const QDate& today, const QLocale& locale)
{
    if (block.isClosed(task))
        return std::nullopt;
    // Due outranks scheduled, and a start day counts only when both are missing.
    std::optional<QDate> date = block.date(task, TaskBlock::Due);
    if (!date)
        date = block.date(task, TaskBlock::Scheduled);
    QString prefix;
    if (!date) {
        const std::optional<QDate> start = block.date(task, TaskBlock::Start);
        // A start day already past gives no label, so the late branch below is reached only by due
        // and scheduled days and needs no prefix.
        if (!start || *start < today)
            return std::nullopt;
        date = start;
        prefix = QStringLiteral("Starts ");
    }
    // Negative when the day lies before today: due on the 3rd with today the 5th gives -2, shown
    // as "2 days late".
    const qint64 n = DayCalendar::daysBetween(today, *date);
    if (n < 0) {
        return DueLabel { n == -1 ? QStringLiteral("1 day late") : QStringLiteral("%1 days late").arg(-n),
            DueTone::Late };
    }
    if (n == 0) {
        if (todayList)
            return std::nullopt;
        return DueLabel { prefix + QStringLiteral("Today"), DueTone::Today };
    }
    return DueLabel { prefix + relativeDayLabel(*date, today, locale), DueTone::Plain };
}

StatusGlyph statusGlyph(TaskStatus::Kind status, std::optional<Priority> priority, bool completing)
{
    using Tint = StatusGlyph::Tint;
    if (completing || status == TaskStatus::Done)
        return { StatusGlyph::Kind::Check, QStringLiteral("checkmark"), Tint::Accent, 0 };
    const auto symbol = [](const char* name, Tint tint) {
        return StatusGlyph { StatusGlyph::Kind::Symbol, QString::fromLatin1(name), tint, 0 };
    };
    switch (status) {
    case TaskStatus::Open:
        // Comparing an empty optional with a value is false, so a task without a priority falls
        // through to the plain ring.
        if (priority == Priority::Highest || priority == Priority::High)
            return { StatusGlyph::Kind::Ring, {}, Tint::Late, 1.5 };
        if (priority == Priority::Medium)
            return { StatusGlyph::Kind::Ring, {}, Tint::Today, 1.5 };
        return { StatusGlyph::Kind::Ring, {}, Tint::Ring, 1.25 };
    case TaskStatus::InProgress:
        return symbol("circle.lefthalf.filled", Tint::Accent);
    case TaskStatus::Cancelled:
        return symbol("minus.circle.fill", Tint::Red70);
    case TaskStatus::Forwarded:
        return symbol("arrow.right.circle.fill", Tint::Blue);
    case TaskStatus::Scheduled:
        return symbol("clock.fill", Tint::Orange);
    case TaskStatus::Question:
        return symbol("questionmark.circle.fill", Tint::Purple);
    case TaskStatus::Important:
        return symbol("exclamationmark.circle.fill", Tint::Red);
    // Done has already returned above; Custom leaves the switch for the dashed circle.
    case TaskStatus::Done:
    case TaskStatus::Custom:
        break;
    }
    return symbol("circle.dashed", Tint::Secondary);
}

std::optional<QUrl> TitleText::linkAt(int position) const
{
    for (const Link& link : links) {
        // The end is exclusive: a link with start 4 and length 3 covers positions 4, 5 and 6.
        if (position >= link.start && position < link.start + link.length)
            return link.url;
    }
    return std::nullopt;
}

namespace {

// A backslash before a leading marker that Markdown would read as block syntax (heading, quote, list item,
// rule), so the title stays one run of inline text.
QString escapedBlockStart(const QString& source)
{
    // A dash, plus or star counts only before white space or the end, so "- milk" matches and "-5
    // degrees" does not. Digits count only before "." or ")".
    static const QRegularExpression blockStart(
        QStringLiteral(R"(^(\s*)(#|>|[-+*](?=\s|$)|[-*_=]{3,}|\d{1,9}(?=[.)])))"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = blockStart.match(source);
    if (!match.hasMatch())
        return source;
    QString out = source;
    const qsizetype marker = match.capturedStart(2);
    // Markdown lets a backslash escape punctuation only, so for a number it goes after the digits;
    // before them it would show in the title.
    if (match.captured(2).front().isDigit())
        out.insert(match.capturedEnd(2), u'\\'); // "1." -> "1\."
    else
        out.insert(marker, u'\\');
    // Leading white space of four or more would start a code block.
    return marker > 0 ? out.mid(marker) : out;
}

bool isMonospace(const QTextCharFormat& format)
{
    return format.fontFixedPitch() || format.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
}

} // namespace

TitleText attributedText(const QString& text)
{
    TitleText plain { text, {}, {} };
    if (text.isEmpty())
        return plain;
    QTextDocument document;
    // Wiki links are rewritten as Markdown first, so the same parse turns them into anchors like
    // other links.
    document.setMarkdown(escapedBlockStart(WikiLinks::markdownSource(text)),
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    TitleText out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block's length includes its separator, so an empty block has length 1 and adds no
        // space. The others are joined into one line.
        if (!out.text.isEmpty() && block.length() > 1)
            out.text += u' ';
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString piece = fragment.text();
            // Swaps one character for one, so the lengths recorded below still fit the text.
            piece.replace(QChar::LineSeparator, u' ').replace(QChar::ParagraphSeparator, u' ');
            // Offsets count from the start of the whole title, not the block, so the text must not
            // be trimmed or shortened after this loop.
            const int start = int(out.text.size());
            out.text += piece;
            const QTextCharFormat source = fragment.charFormat();
            // Starts empty and copies only the known styles, so the document's own fonts and sizes
            // do not reach the row.
            QTextCharFormat format;
            if (source.fontWeight() > QFont::Normal)
                format.setFontWeight(QFont::Bold);
            if (source.fontItalic())
                format.setFontItalic(true);
            if (source.fontStrikeOut())
                format.setFontStrikeOut(true);
            if (isMonospace(source))
                format.setFontFixedPitch(true);
            if (source.isAnchor() && !source.anchorHref().isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(source.anchorHref());
                out.links.append({ start, int(piece.size()), UrlOpener::urlFromLinkTarget(source.anchorHref()) });
            }
            if (format.propertyCount() > 0)
                out.formats.append({ start, int(piece.size()), format });
        }
    }
    if (out.text.trimmed().isEmpty())
        return plain;
    return out;
}

QString titleWithoutTags(const QString& text, const QStringList& chipTags)
{
    QString s = text;
    for (const QString& tag : chipTags) {
        // The white space before a tag goes with it while that after it stays: "Buy #home milk"
        // becomes "Buy milk". The lookahead keeps "#homework" whole when the tag is "home".
        const QRegularExpression pattern(
            QStringLiteral("(^|\\s)#") + QRegularExpression::escape(tag) + QStringLiteral("(?=\\s|$)"),
            QRegularExpression::UseUnicodePropertiesOption);
        if (!pattern.isValid())
            continue;
        s.remove(pattern);
    }
    s = s.trimmed();
    return s.isEmpty() ? text : s;
}

namespace {
QHash<QString, TitleText>& titleCache()
{
    // Built on first use and kept until the process ends, so the returned reference stays valid.
    static QHash<QString, TitleText> cache;
    return cache;
}
} // namespace

TitleText titleText(QStringView text, const QStringList& chipTags)
{
    if (text.isEmpty())
        return { QStringLiteral(" "), {}, {} };
    QString key = text.toString();
    // The tags belong in the key because the same text gives another title when other tags are cut
    // from it.
    if (!chipTags.isEmpty())
        key += QChar(0x1f) + chipTags.join(QChar(0x1f));
    QHash<QString, TitleText>& cache = titleCache();
    if (auto it = cache.constFind(key); it != cache.cend())
        return *it;
    TitleText title = attributedText(titleWithoutTags(text.toString(), chipTags));
    // Drops everything instead of choosing entries; callers hold their own copies, so titles
    // already handed out are unaffected.
    if (cache.size() > 20000)
        cache.clear();
    cache.insert(key, title);
    return title;
}

qsizetype titleCacheSize()
{
    return titleCache().size();
}

QStringList chipTags(const TaskBlock& block, int task)
{
    QStringList tags;
    // Any further tag stays in the title: with "#a #b #c", a and b become chips and "#c" is still
    // text.
    const int count = std::min(block.tagCount(task), 2);
    for (int n = 0; n < count; ++n)
        tags.append(block.tag(task, n).toString());
    return tags;
}

} // namespace zembra
