// Identity texts, digests and character-bigram similarity: pure functions, safe on any thread.

#include "identity/TaskIdentityStore.h"

#include "platform/Text.h"

#include <QChar>
#include <QCryptographicHash>
#include <QStringView>
#include <algorithm>

namespace zembra {

namespace {

    // White space of the pattern "\s" in the ICU syntax the texts are defined with: [\t\n\f\r\p{Z}].
    bool isPatternSpace(char32_t c)
    {
        switch (c) {
        case U'\t':
        case U'\n':
        case U'\f':
        case U'\r':
        case U' ':
            return true;
        default:
            break;
        }
        // The remaining ASCII characters, such as the vertical tab, are not in the pattern.
        // Answering here spares the Unicode lookup.
        if (c < 0x80)
            return false;
        switch (QChar::category(c)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
        }
    }

    // "\d": any decimal digit (Unicode category Nd).
    bool isPatternDigit(char32_t c)
    {
        if (c < 0x80)
            return c >= U'0' && c <= U'9';
        return QChar::category(c) == QChar::Number_DecimalDigit;
    }

    constexpr char32_t kDue = 0x1F4C5; // 📅
    constexpr char32_t kScheduled = 0x23F3; // ⏳
    constexpr char32_t kStart = 0x1F6EB; // 🛫
    constexpr char32_t kDone = 0x2705; // ✅
    constexpr char32_t kRecurrence = 0x1F501; // 🔁
    constexpr char32_t kPriorities[] = { 0x23EC, 0x1F53D, 0x1F53C, 0x23EB, 0x1F53A }; // ⏬ 🔽 🔼 ⏫ 🔺

    bool isDatedEmoji(char32_t c) { return c == kDue || c == kScheduled || c == kStart || c == kDone; }

    // U+FE0F (emoji presentation) right after a metadata emoji belongs to the emoji.
    constexpr char16_t kPresentationSelector = 0xFE0F;
    qsizetype selectorAt(QStringView s, qsizetype i)
    {
        return i < s.size() && s[i] == kPresentationSelector ? 1 : 0;
    }

    bool isRecurrenceTerminator(char32_t c)
    {
        return isDatedEmoji(c) || std::find(std::begin(kPriorities), std::end(kPriorities), c) != std::end(kPriorities);
    }

    // Code point at i and its length in UTF-16 units (a lone surrogate counts as itself).
    char32_t codePointAt(QStringView s, qsizetype i, qsizetype* length)
    {
        // The index must be inside the text. The length set is at least 1 even for a lone
        // surrogate, so loops that add it move forward.
        const QChar c = s[i];
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            *length = 2;
            return QChar::surrogateToUcs4(c, s[i + 1]);
        }
        *length = 1;
        return c.unicode();
    }

    bool hasNonAscii(QStringView s)
    {
        return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x80; });
    }

    // Length of a match of "\s*\d{4}-\d{2}-\d{2}" at i, or 0.
    qsizetype datedValueLength(QStringView s, qsizetype i)
    {
        // The cursor moves as parts match, and a mismatch at any part gives 0 whatever was passed
        // before it. For " 2025-01-05" the result is 11, the leading space included.
        qsizetype at = i;
        qsizetype len = 0;
        while (at < s.size() && isPatternSpace(codePointAt(s, at, &len)))
            at += len;
        const auto digits = [&](int count) {
            for (int k = 0; k < count; ++k) {
                if (at >= s.size() || !isPatternDigit(codePointAt(s, at, &len)))
                    return false;
                at += len;
            }
            return true;
        };
        const auto dash = [&] {
            if (at >= s.size() || s[at] != u'-')
                return false;
            ++at;
            return true;
        };
        if (digits(4) && dash() && digits(2) && dash() && digits(2))
            return at - i;
        return 0;
    }

    // Removes every "[📅⏳🛫✅]\s*\d{4}-\d{2}-\d{2}", leftmost first, matches not overlapping.
    QString withoutDatedFields(const QString& text)
    {
        QString out;
        out.reserve(text.size());
        qsizetype i = 0;
        qsizetype len = 0;
        while (i < text.size()) {
            const char32_t c = codePointAt(text, i, &len);
            if (isDatedEmoji(c)) {
                // Lengths are in UTF-16 units: in "📅 2025-01-05" the emoji takes 2 and the value
                // 11, so 13 units go. An emoji with no date after it falls through and is kept as
                // text.
                const qsizetype emoji = len + selectorAt(text, i + len);
                const qsizetype value = datedValueLength(text, i + emoji);
                if (value > 0) {
                    i += emoji + value;
                    continue;
                }
            }
            out.append(QStringView(text).sliced(i, len));
            i += len;
        }
        return out;
    }

    // Removes every "🔁[^📅⏳🛫✅⏬🔽🔼⏫🔺]*": from 🔁 up to, not including, the next dated or priority emoji.
    QString withoutRecurrence(const QString& text)
    {
        QString out;
        out.reserve(text.size());
        qsizetype i = 0;
        qsizetype len = 0;
        while (i < text.size()) {
            const char32_t c = codePointAt(text, i, &len);
            if (c != kRecurrence) {
                out.append(QStringView(text).sliced(i, len));
                i += len;
                continue;
            }
            i += len;
            // The terminator itself is not consumed, so the outer loop copies it to the output.
            while (i < text.size() && !isRecurrenceTerminator(codePointAt(text, i, &len)))
                i += len;
        }
        return out;
    }

    // Each run of pattern white space becomes one " ", then white space (tab and space separators) is trimmed.
    QString collapsedWhitespace(QStringView text)
    {
        QString out;
        out.reserve(text.size());
        qsizetype i = 0;
        qsizetype len = 0;
        // Only the first space of a run is written, so "a \n\tb" becomes "a b".
        bool inRun = false;
        while (i < text.size()) {
            const char32_t c = codePointAt(text, i, &len);
            if (isPatternSpace(c)) {
                if (!inRun)
                    out.append(u' ');
                inRun = true;
            } else {
                out.append(text.sliced(i, len));
                inRun = false;
            }
            i += len;
        }
        return text::trimmed(out).toString();
    }

} // namespace

// The text by which a task is recognised after its dates, priority, recurrence, case or spacing
// change. "Buy  Milk ⏫ 📅 2025-01-05" gives "buy milk".
QString TaskIdentityStore::identityNormalizedText(const QString& rawText)
{
    QString text = rawText;
    // The removals concern emoji only; plain ASCII text skips them.
    if (hasNonAscii(text)) {
        // The order of the three removals is part of the result. Once dates and priorities are
        // gone, a recurrence runs to the end of the text unless a dated emoji without a date stops
        // it. Another order would give some texts a different digest.
        text = withoutDatedFields(text);
        for (char32_t priority : kPriorities) {
            const QString emoji = QString::fromUcs4(&priority, 1);
            // The search goes on from the same index, since the removal moves the following text
            // there.
            for (qsizetype at = text.indexOf(emoji); at >= 0; at = text.indexOf(emoji, at))
                text.remove(at, emoji.size() + selectorAt(text, at + emoji.size()));
        }
        text = withoutRecurrence(text);
    }
    return collapsedWhitespace(text.toLower());
}

// Keeps case, dates and emoji, so an edit to any of them shows up as a change, while a change in
// the amount of spacing does not.
QString TaskIdentityStore::verificationText(const QString& text)
{
    return collapsedWhitespace(text);
}

// The first 8 bytes of the SHA-256, as 16 lower-case hex digits. Stored digests are compared with
// fresh ones, so a change to the length or encoding would make records stop matching.
QString TaskIdentityStore::digest(const QString& text)
{
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.left(8).toHex());
}

// Counts the pairs of neighbouring characters, where a character is a grapheme and not a UTF-16
// unit. "abab" gives "ab" twice and "ba" once, total 3. A single character counts as one entry, so
// that non-empty text has a total of at least 1.
TaskIdentityStore::Bigrams TaskIdentityStore::bigrams(const QString& text)
{
    Bigrams result;
    if (text.isEmpty())
        return result;
    const QList<qsizetype> bounds = text::graphemeBoundaries(text);
    const qsizetype characters = bounds.size() - 1;
    if (characters == 1) {
        result.counts.insert(text, 1);
        result.total = 1;
        return result;
    }
    result.counts.reserve(characters);
    for (qsizetype i = 0; i + 2 < bounds.size(); ++i)
        ++result.counts[text.sliced(bounds[i], bounds[i + 2] - bounds[i])];
    result.total = int(characters - 1);
    return result;
}

// Twice the shared pairs over the pairs of both texts, from 0 to 1. "milk" and "silk" share "il"
// and "lk", so 2 * 2 / (3 + 3) is about 0.67. An empty text scores 0, even against another empty
// one.
double TaskIdentityStore::similarity(const Bigrams& a, const Bigrams& b)
{
    if (a.total < 1 || b.total < 1)
        return 0;
    const Bigrams& small = a.counts.size() <= b.counts.size() ? a : b;
    const Bigrams& large = &small == &a ? b : a;
    qint64 shared = 0;
    for (auto it = small.counts.constBegin(); it != small.counts.constEnd(); ++it) {
        // A repeated pair counts as often as both texts have it, hence the smaller count. Walking
        // the smaller table saves lookups and does not change the sum.
        const auto other = large.counts.constFind(it.key());
        if (other != large.counts.constEnd())
            shared += std::min(it.value(), other.value());
    }
    return 2.0 * double(shared) / double(a.total + b.total);
}

// The bigrams passed in must be those of textA and textB. The shorter text sets how strict the
// test is, because one edit weighs more in a short text. With distinct pairs, one letter changed
// in the middle of 11 characters leaves 8 of 10 pairs, a score of 0.8, and is refused; in 12
// characters it leaves 9 of 11, about 0.82, and is accepted.
bool TaskIdentityStore::acceptsFuzzyMatch(
    const QString& textA, const QString& textB, const Bigrams& a, const Bigrams& b)
{
    const qsizetype n = std::min(text::graphemeCount(textA), text::graphemeCount(textB));
    if (n <= 3)
        return text::nfcEqual(textA, textB);
    const double s = similarity(a, b);
    return n <= 11 ? s >= 0.85 : s >= 0.6;
}

// Takes two digests of the same raw text: moving a due date changes the verification digest but
// leaves the identity digest as it was.
TaskIdentityStore::Candidate TaskIdentityStore::makeCandidate(const TaskItem& task)
{
    Candidate candidate;
    candidate.lineIndex = task.lineIndex;
    candidate.identityNorm = identityNormalizedText(task.rawText);
    candidate.identityDigest = digest(candidate.identityNorm);
    candidate.verificationDigest = digest(verificationText(task.rawText));
    return candidate;
}

// Puts each parent before its subtasks, depth first. The list is appended to, not cleared, and the
// copies still carry their own subtasks.
void flattenTasks(const QList<TaskItem>& tasks, QList<TaskItem>& out)
{
    for (const TaskItem& task : tasks) {
        out.append(task);
        flattenTasks(task.subtasks, out);
    }
}

// These words must stay in step with identityProvenanceFromRaw(), which reads them back.
QString rawValue(IdentityProvenance provenance)
{
    return provenance == IdentityProvenance::Fuzzy ? QStringLiteral("fuzzy") : QStringLiteral("exact");
}

// The match is case-sensitive, and an unknown word gives nothing instead of a default, leaving the
// choice to the caller.
std::optional<IdentityProvenance> identityProvenanceFromRaw(const QString& raw)
{
    if (raw == QLatin1String("exact"))
        return IdentityProvenance::Exact;
    if (raw == QLatin1String("fuzzy"))
        return IdentityProvenance::Fuzzy;
    return std::nullopt;
}

} // namespace zembra
