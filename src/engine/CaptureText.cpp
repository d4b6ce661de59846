/*
 * Turns what a user types or hands over into the text of one task. taskTitleFromServiceText cleans
 * foreign text down to a one-line title, while quickAddTaskText builds a task from a draft: it
 * trims, runs expandInlineShortcuts and then adds the picked priority and due day. The expansion
 * swaps the priority words first and passes the result through expandDatePhrases once per date
 * sign. The shortcut table and its compiled patterns are built on first use and kept for later
 * calls.
 */
#include "engine/CaptureText.h"

#include "engine/DatePhrases.h"
#include "engine/TaskLine.h"
#include "platform/Text.h"

#include <QRegularExpression>

namespace zembra {

namespace {

// Unicode White_Space.
bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr qsizetype kTitleCharacters = 500;

} // namespace

std::optional<QString> taskTitleFromServiceText(const QString& handed)
{
    // 1. Whitespace runs become single spaces; none at the ends. A control character counts as a space.
    const QString text = withoutControlCharacters(handed);
    QString joined;
    joined.reserve(text.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (isWhiteSpace(c)) {
            // The gap is remembered, not written: at the start nothing has been joined yet, so it
            // is dropped, and at the end no character follows to bring it out.
            pendingSpace = !joined.isEmpty();
        } else {
            if (pendingSpace)
                joined.append(u' ');
            pendingSpace = false;
            joined.append(QStringView(text).sliced(i, width));
        }
        i += width;
    }
    // 2. A leading list marker, with an optional checkbox.
    static const QRegularExpression marker(
        QStringLiteral("^(?:[-*+]|\\d+[.)])(?: \\[[ xX]\\])?(?: |$)"), QRegularExpression::UseUnicodePropertiesOption);
    // "- [x] Buy milk" becomes "Buy milk". "-5 degrees" stays, because a space or the end must
    // follow the marker. A lone "1. [ ]" matches whole, so no title is left.
    const QRegularExpressionMatch match = marker.match(joined);
    if (match.hasMatch())
        joined.remove(0, match.capturedLength());
    // 3. and 4. At most 500 characters, trimmed of spaces and tabs.
    const QString title = text::trimmedSpacesAndTabs(text::leftGraphemes(joined, kTitleCharacters)).toString();
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

const QList<PriorityShortcut>& priorityShortcuts()
{
    // The closing \b wants a word boundary, so "!h" does not match the start of "!high".
    static const QList<PriorityShortcut> rows = {
        { QStringLiteral("!highest\\b"), QStringLiteral("🔺") },
        { QStringLiteral("!hh\\b"), QStringLiteral("🔺") },
        { QStringLiteral("!high\\b"), QStringLiteral("⏫") },
        { QStringLiteral("!h\\b"), QStringLiteral("⏫") },
        { QStringLiteral("!medium\\b"), QStringLiteral("🔼") },
        { QStringLiteral("!med\\b"), QStringLiteral("🔼") },
        { QStringLiteral("!m\\b"), QStringLiteral("🔼") },
        { QStringLiteral("!lowest\\b"), QStringLiteral("⏬") },
        { QStringLiteral("!ll\\b"), QStringLiteral("⏬") },
        { QStringLiteral("!low\\b"), QStringLiteral("🔽") },
        { QStringLiteral("!l\\b"), QStringLiteral("🔽") },
    };
    return rows;
}

QString expandInlineShortcuts(const QString& text, const QDate& today)
{
    // Compiled once. A row with an invalid pattern still gets its entry, so index i means the same
    // row here and in priorityShortcuts().
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> built;
        for (const PriorityShortcut& row : priorityShortcuts())
            built.append(QRegularExpression(row.pattern,
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption));
        return built;
    }();
    QString result = text;
    for (qsizetype i = 0; i < patterns.size(); ++i) {
        if (patterns[i].isValid())
            result.replace(patterns[i], priorityShortcuts()[i].emoji);
    }
    for (const QString& marker : { QStringLiteral("📅"), QStringLiteral("⏳"), QStringLiteral("🛫") })
        result = expandDatePhrases(result, marker, today);
    return result;
}

std::optional<QString> quickAddTaskText(
    const QString& draft, const std::optional<QDate>& due, const std::optional<Priority>& priority, const QDate& today)
{
    const QStringView trimmed = text::trimmedSpacesAndTabs(draft);
    if (trimmed.isEmpty())
        return std::nullopt;
    QString task = expandInlineShortcuts(trimmed.toString(), today);
    // Checked after the expansion, so a typed "!high" and a picked priority with the same emoji
    // give one sign, not two.
    if (priority && !task.contains(priorityEmoji(*priority)))
        task += u' ' + priorityEmoji(*priority);
    // A due sign typed in the draft wins over the picked day.
    if (due && !task.contains(QStringLiteral("📅")))
        task += QStringLiteral(" 📅 ") + taskDateText(*due);
    return task;
}

} // namespace zembra
