#include "engine/TaskParser.h"

#include "engine/FilterTag.h"
#include "engine/MarkdownScanner.h"
#include "platform/Text.h"

#include <QChar>
#include <QRegularExpression>
#include <QSet>
#include <QVarLengthArray>

#include <array>
#include <deque>
#include <tuple>
#include <vector>

namespace zembra {

namespace {

// ---- characters ------------------------------------------------------------------------------------------

constexpr char16_t kSurrogateLead = 0xD83D; // lead unit of every astral emoji below

const QStringView kHighest = u"\U0001F53A"; // 🔺
const QStringView kHigh = u"\u23EB"; // ⏫
const QStringView kMedium = u"\U0001F53C"; // 🔼
const QStringView kLow = u"\U0001F53D"; // 🔽
const QStringView kLowest = u"\u23EC"; // ⏬
const QStringView kDue = u"\U0001F4C5"; // 📅
const QStringView kScheduled = u"\u23F3"; // ⏳
const QStringView kStart = u"\U0001F6EB"; // 🛫
const QStringView kDone = u"\u2705"; // ✅
const QStringView kCreated = u"\u2795"; // ➕
const QStringView kRepeat = u"\U0001F501"; // 🔁

struct PriorityEmoji {
    QStringView emoji;
    Priority priority;
};
const std::array<PriorityEmoji, 5> kPriorityTable { { { kHighest, Priority::Highest }, { kHigh, Priority::High },
    { kMedium, Priority::Medium }, { kLow, Priority::Low }, { kLowest, Priority::Lowest } } };

const std::array<QStringView, 11> kRuleTerminators { kDue, kScheduled, kStart, kDone, kCreated, kHighest, kHigh,
    kMedium, kLow, kLowest, kRepeat };

// Emoji pickers write U+FE0F (emoji presentation) after an emoji; one right after a metadata emoji is part of it.
constexpr char16_t kPresentationSelector = 0xFE0F;

// The length of the metadata emoji at `at` in `text`: the emoji and its presentation selector, when one follows.
qsizetype emojiLength(QStringView text, qsizetype at, QStringView emoji)
{
    const qsizetype end = at + emoji.size();
    return end < text.size() && text[end] == kPresentationSelector ? emoji.size() + 1 : emoji.size();
}

bool isAscii(QStringView s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Word characters of the tag and #todo patterns: letters, marks, decimal digits, connector punctuation,
// letter numbers, the joiners, and the few symbols that count as alphabetic (circled and squared letters).
bool isWordChar(char32_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (c == 0x200C || c == 0x200D || (c >= 0x24B6 && c <= 0x24E9) || (c >= 0x1F130 && c <= 0x1F149)
        || (c >= 0x1F150 && c <= 0x1F169) || (c >= 0x1F170 && c <= 0x1F189))
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

// The same class written for QRegularExpression (PCRE2's own \w leaves marks out).
const char kWordClass[] = "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}"
                          "\\x{1F130}-\\x{1F149}\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}";

bool isAsciiSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

char32_t codePointBefore(QStringView s, qsizetype pos)
{
    const char16_t u = s[pos - 1].unicode();
    if (QChar::isLowSurrogate(u) && pos >= 2 && QChar::isHighSurrogate(s[pos - 2].unicode()))
        return QChar::surrogateToUcs4(s[pos - 2].unicode(), u);
    return u;
}

char32_t codePointAt(QStringView s, qsizetype pos)
{
    const char16_t u = s[pos].unicode();
    if (QChar::isHighSurrogate(u) && pos + 1 < s.size() && QChar::isLowSurrogate(s[pos + 1].unicode()))
        return QChar::surrogateToUcs4(u, s[pos + 1].unicode());
    return u;
}

// Tag pattern over non-ASCII text. One compiled instance per thread.
const QRegularExpression& tagPattern()
{
    thread_local const QRegularExpression re(QStringLiteral("(?:^|\\s)(#[%1\\-/]+)").arg(QLatin1StringView(kWordClass)),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& todoPattern()
{
    thread_local const QRegularExpression re(
        QStringLiteral("(?<![%1])#todo(?![%1])").arg(QLatin1StringView(kWordClass)),
        QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// "#todo" at the start or after a non-word character, followed by the end or a non-word character.
bool hasTodoTag(QStringView r)
{
    const QStringView s = text::withoutTrailingCR(r);
    if (!s.contains(u"#todo"))
        return false;
    if (!isAscii(s)) {
        const QRegularExpression& re = todoPattern();
        return re.isValid() && re.match(s).hasMatch();
    }
    for (qsizetype at = s.indexOf(u"#todo"); at >= 0; at = s.indexOf(u"#todo", at + 1)) {
        const bool startOk = at == 0 || !isWordChar(codePointBefore(s, at));
        const qsizetype end = at + 5;
        const bool endOk = end == s.size() || !isWordChar(codePointAt(s, end));
        if (startOk && endOk)
            return true;
    }
    return false;
}

// End offsets of the first (up to) six characters of r; returns how many were found.
int firstCharacterEnds(QStringView r, std::array<qsizetype, 6>& ends)
{
    const qsizetype probe = std::min<qsizetype>(r.size(), 7);
    bool simple = true;
    for (qsizetype i = 0; i < probe && simple; ++i)
        simple = r[i].unicode() < 0x300; // nothing below U+0300 joins a neighbour into one character
    if (simple) {
        const int n = int(std::min<qsizetype>(r.size(), 6));
        for (int i = 0; i < n; ++i)
            ends[i] = i + 1;
        return n;
    }
    QStringView window = r.first(std::min<qsizetype>(r.size(), 64));
    for (;;) {
        const QList<qsizetype> bounds = text::graphemeBoundaries(window);
        int n = 0;
        for (qsizetype i = 1; i < bounds.size() && n < 6; ++i) {
            // A boundary at the window's cut is only real when the window is all of r.
            if (bounds[i] == window.size() && window.size() < r.size())
                break;
            ends[n++] = bounds[i];
        }
        if (n == 6 || window.size() == r.size())
            return n;
        window = r;
    }
}

// ---- metadata -------------------------------------------------------------------------------------------

// One bit per metadata emoji: which of them a text holds.
enum EmojiBit : unsigned {
    kHighestBit = 1u << 0,
    kHighBit = 1u << 1,
    kMediumBit = 1u << 2,
    kLowBit = 1u << 3,
    kLowestBit = 1u << 4,
    kDueBit = 1u << 5,
    kScheduledBit = 1u << 6,
    kStartBit = 1u << 7,
    kDoneBit = 1u << 8,
    kCreatedBit = 1u << 9,
    kRepeatBit = 1u << 10,
    kAstralBits = kHighestBit | kMediumBit | kLowBit | kDueBit | kStartBit | kRepeatBit,
};
constexpr std::array<unsigned, 5> kPriorityBits { kHighestBit, kHighBit, kMediumBit, kLowBit, kLowestBit };

// The metadata emoji the text holds, in one pass. Cutting metadata out of the text can join a lone lead
// surrogate with a trail one into a new emoji; a text with a lone lead counts as holding every astral emoji.
unsigned metadataEmojiIn(QStringView s)
{
    unsigned bits = 0;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x23EB)
            continue;
        switch (u) {
        case 0x23EB:
            bits |= kHighBit;
            break;
        case 0x23EC:
            bits |= kLowestBit;
            break;
        case 0x23F3:
            bits |= kScheduledBit;
            break;
        case 0x2705:
            bits |= kDoneBit;
            break;
        case 0x2795:
            bits |= kCreatedBit;
            break;
        case kSurrogateLead: {
            const char16_t next = i + 1 < n ? s[i + 1].unicode() : 0;
            switch (next) {
            case 0xDD3A:
                bits |= kHighestBit;
                break;
            case 0xDD3C:
                bits |= kMediumBit;
                break;
            case 0xDD3D:
                bits |= kLowBit;
                break;
            case 0xDCC5:
                bits |= kDueBit;
                break;
            case 0xDEEB:
                bits |= kStartBit;
                break;
            case 0xDD01:
                bits |= kRepeatBit;
                break;
            default:
                if (!QChar::isLowSurrogate(next))
                    bits |= kAstralBits;
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    return bits;
}

// Buffers one thread reuses from task to task while taking metadata out.
struct ExtractScratch {
    QString work; // the text less the metadata cut so far
    QString rule;
    QString clean;
    QVarLengthArray<QStringView, 8> tags;
};

// The metadata of one task text. Views point into the text or into the scratch buffers.
struct Parts {
    std::optional<QDate> due;
    std::optional<QDate> scheduled;
    std::optional<QDate> start;
    std::optional<QDate> done;
    std::optional<QDate> created;
    std::optional<Priority> priority;
    std::optional<QStringView> rule;
    QStringView rest; // the text less its metadata
    QStringView clean; // `rest` trimmed, each pair of spaces made one
};

// Calls emit(tag) for each tag of the text ("#" and word characters, "-" and "/", at the start or after
// whitespace), without its "#", in order. The views point into `textIn`.
template <typename Emit> void forEachTag(QStringView textIn, const Emit& emit)
{
    const QStringView s = text::withoutTrailingCR(textIn);
    if (!s.contains(u'#'))
        return;
    if (!isAscii(s)) {
        const QRegularExpression& re = tagPattern();
        if (!re.isValid())
            return;
        QRegularExpressionMatchIterator it = re.globalMatch(s);
        while (it.hasNext())
            emit(it.next().capturedView(1).sliced(1));
        return;
    }
    // ASCII: the same pattern by hand.
    qsizetype i = 0;
    while ((i = s.indexOf(u'#', i)) >= 0) {
        if (i > 0 && !isAsciiSpace(s[i - 1].unicode())) {
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < s.size()) {
            const char16_t c = s[end].unicode();
            if (!(isWordChar(c) || c == u'-' || c == u'/'))
                break;
            ++end;
        }
        if (end > i + 1)
            emit(s.sliced(i + 1, end - i - 1));
        i = end > i + 1 ? end : i + 1;
    }
}

bool hasDoubleSpace(QStringView s)
{
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == u' ' && s[i + 1] == u' ')
            return true;
    }
    return false;
}

// Takes the metadata out of `text` into `parts` and its tags into scratch.tags: priority emoji (the last of
// the table's order found wins), the 🔁 rule, the dated emoji (the first valid date of each), then the tags of
// what is left.
void extractParts(QStringView text, ExtractScratch& scratch, Parts& parts,
    MetadataExtractor::Tags tags = MetadataExtractor::Tags::Read)
{
    parts = Parts {};
    scratch.tags.clear();
    QStringView rest = text;
    if (const unsigned present = metadataEmojiIn(text)) {
        QString& w = scratch.work;
        w.resize(0);
        w.append(text);
        for (size_t k = 0; k < kPriorityTable.size(); ++k) {
            if (!(present & kPriorityBits[k]))
                continue;
            const PriorityEmoji& p = kPriorityTable[k];
            const qsizetype at = w.indexOf(p.emoji);
            if (at >= 0) {
                w.remove(at, emojiLength(w, at, p.emoji));
                parts.priority = p.priority;
            }
        }

        if (present & kRepeatBit) {
            if (const qsizetype at = w.indexOf(kRepeat); at >= 0) {
                const qsizetype emoji = emojiLength(w, at, kRepeat);
                const QStringView after = QStringView(w).sliced(at + emoji);
                QStringView cut = MetadataExtractor::ruleText(after);
                // A rule never ends in a block id ("🔁 every week ^ca47c7"): the id names the line and stays in
                // the text. Nor is it one ("🔁^ca47c7"): written back as "🔁 ^ca47c7", it would read as the
                // line's id.
                for (qsizetype id = MetadataExtractor::blockIdStart(cut); id >= 0;
                     id = MetadataExtractor::blockIdStart(cut))
                    cut = cut.first(id);
                const QStringView rule = text::trimmed(cut);
                if (!rule.isEmpty()) {
                    scratch.rule.resize(0);
                    scratch.rule.append(rule);
                    parts.rule = QStringView(scratch.rule);
                }
                w.remove(at, emoji + cut.size());
            }
        }

        const std::array<std::tuple<QStringView, unsigned, std::optional<QDate>*>, 5> dated { {
            { kDue, kDueBit, &parts.due },
            { kScheduled, kScheduledBit, &parts.scheduled },
            { kStart, kStartBit, &parts.start },
            { kDone, kDoneBit, &parts.done },
            { kCreated, kCreatedBit, &parts.created },
        } };
        for (const auto& [emoji, bit, field] : dated) {
            if (!(present & bit))
                continue;
            for (qsizetype at = w.indexOf(emoji); at >= 0; at = w.indexOf(emoji, at + emoji.size())) {
                const qsizetype length = emojiLength(w, at, emoji);
                if (const std::optional<MetadataExtractor::DateMatch> m
                    = MetadataExtractor::dateAfter(QStringView(w).sliced(at + length))) {
                    *field = m->date;
                    w.remove(at, length + m->length);
                    break;
                }
            }
        }
        rest = w;
    }
    parts.rest = rest;

    if (tags == MetadataExtractor::Tags::Read)
        forEachTag(rest, [&](QStringView tag) { scratch.tags.append(tag); });

    // Trim, then one left-to-right pass that turns each pair of spaces into one.
    const QStringView t = text::trimmed(rest);
    if (hasDoubleSpace(t)) {
        QString& clean = scratch.clean;
        clean.resize(0);
        clean.reserve(t.size());
        for (qsizetype i = 0; i < t.size(); ++i) {
            clean.append(t[i]);
            if (t[i] == u' ' && i + 1 < t.size() && t[i + 1] == u' ')
                ++i;
        }
        parts.clean = clean;
    } else {
        parts.clean = t;
    }
}

// ---- one parse -------------------------------------------------------------------------------------------

// A task line as the parse found it, before its metadata is read.
struct TaskLine {
    int line = 0;
    int indent = 0;
    QStringView marker; // the status character; empty for a #todo line (open)
    QStringView rawText;
    QStringView metadataText; // what the metadata is read from
    bool hasCheckbox = true;
};

TaskStatus::Kind statusKind(QStringView marker)
{
    if (marker.size() == 1) {
        switch (marker.front().unicode()) {
        case u' ':
            return TaskStatus::Open;
        case u'x':
        case u'X':
            return TaskStatus::Done;
        case u'/':
            return TaskStatus::InProgress;
        case u'-':
            return TaskStatus::Cancelled;
        case u'>':
            return TaskStatus::Forwarded;
        case u'<':
            return TaskStatus::Scheduled;
        case u'?':
            return TaskStatus::Question;
        case u'!':
            return TaskStatus::Important;
        default:
            break;
        }
    }
    return TaskStatus::Custom;
}

// Makes TaskItems, each with its subtasks.
class ItemSink {
public:
    explicit ItemSink(const QUrl& fileURL)
        : m_fileURL(fileURL)
    {
    }

    int addTask(const TaskLine& task, int parent, const std::optional<QString>& heading)
    {
        Node node;
        TaskItem& item = node.item;
        item.sourceFile = m_fileURL;
        item.lineIndex = task.line;
        item.indentLevel = task.indent;
        item.status = task.hasCheckbox ? TaskStatus::fromMarker(task.marker.toString()) : TaskStatus::open();
        item.rawText = task.rawText.toString();
        fillMetadata(item, task.metadataText);
        item.groupHeading = heading;
        item.hasCheckbox = task.hasCheckbox;
        const int at = int(m_nodes.size());
        m_nodes.push_back(std::move(node));
        if (parent < 0)
            m_roots.append(at);
        else
            m_nodes[size_t(parent)].children.append(at);
        return at;
    }

    void addDescriptionLine(int task, QStringView line)
    {
        m_nodes[size_t(task)].item.descriptionLines.append(line.toString());
    }

    QList<TaskItem> finish()
    {
        // Children always come after their parent, so walking backwards finishes every child first.
        for (auto node = m_nodes.rbegin(); node != m_nodes.rend(); ++node) {
            TaskItem& item = node->item;
            item.lineCount = 1 + int(item.descriptionLines.size());
            if (!node->children.isEmpty()) {
                item.subtasks.reserve(node->children.size());
                for (int child : std::as_const(node->children)) {
                    item.lineCount += m_nodes[size_t(child)].item.lineCount;
                    item.subtasks.append(std::move(m_nodes[size_t(child)].item));
                }
            }
            item.text.squeeze();
            item.descriptionLines.squeeze();
            item.tags.squeeze();
        }
        QList<TaskItem> roots;
        roots.reserve(m_roots.size());
        for (int root : std::as_const(m_roots))
            roots.append(std::move(m_nodes[size_t(root)].item));
        return roots;
    }

private:
    struct Node {
        TaskItem item;
        QList<int> children;
    };

    void fillMetadata(TaskItem& item, QStringView text)
    {
        MetadataExtractor::Result m = MetadataExtractor::extract(text);
        // A plain task's clean text is often its raw text: keep one string for both.
        if (m.cleanText == item.rawText)
            item.text = item.rawText;
        else
            item.text = std::move(m.cleanText);
        item.due = m.due;
        item.scheduled = m.scheduled;
        item.start = m.start;
        item.done = m.done;
        item.priority = m.priority;
        item.recurrence = std::move(m.recurrence);
        if (!m.tags.isEmpty()) {
            for (QString& tag : m.tags)
                tag = intern(tag);
            item.tags = std::move(m.tags);
        }
    }

    // One lookup per tag, however many distinct tags the note has.
    const QString& intern(const QString& s) { return *m_interned.insert(s); }

    const QUrl& m_fileURL;
    std::deque<Node> m_nodes; // never relocated as it grows: a TaskItem is costly to move
    QList<int> m_roots;
    QSet<QString> m_interned; // tags seen in this note, shared between its tasks
};

// Writes each task straight into a block: no TaskItem, no string of its own.
class BlockSink {
public:
    explicit BlockSink(const QUrl& fileURL)
        : m_builder(fileURL)
    {
    }

    int addTask(const TaskLine& task, int parent, const std::optional<QString>& heading)
    {
        thread_local ExtractScratch scratch;
        Parts parts;
        extractParts(task.metadataText, scratch, parts);
        TaskBlock::Builder::Fields fields;
        fields.line = task.line;
        fields.indent = task.indent;
        fields.status = task.hasCheckbox ? statusKind(task.marker) : TaskStatus::Open;
        if (fields.status == TaskStatus::Custom)
            fields.customStatus = task.marker;
        fields.rawText = task.rawText;
        fields.text = parts.clean;
        fields.due = parts.due;
        fields.scheduled = parts.scheduled;
        fields.start = parts.start;
        fields.done = parts.done;
        fields.priority = parts.priority;
        fields.recurrence = parts.rule;
        fields.tagViews = std::span<const QStringView>(scratch.tags.data(), size_t(scratch.tags.size()));
        if (heading)
            fields.heading = m_builder.addHeading(*heading);
        fields.hasCheckbox = task.hasCheckbox;
        return m_builder.add(fields, parent);
    }

    void addDescriptionLine(int task, QStringView line) { m_builder.addDescriptionLine(task, line); }

    TaskBlockPtr finish() { return m_builder.finish(true); }

private:
    TaskBlock::Builder m_builder;
};

template <typename Sink> class Parse {
public:
    Parse(Sink& sink, const ParserSettings& settings)
        : m_sink(sink)
        , m_settings(settings)
    {
        m_filterNeedle = filterTagNeedle(settings);
    }

    void line(int index, QStringView line);

private:
    struct Open {
        int indent;
        int task;
    };

    bool checkboxTask(int index, QStringView r, int indent);
    bool todoTask(int index, QStringView r, int indent);
    int parent() const { return m_stack.empty() ? -1 : m_stack.back().task; }

    Sink& m_sink;
    const ParserSettings& m_settings;
    QString m_filterNeedle;
    std::vector<Open> m_stack; // the tasks that can take the next line, innermost last
    std::optional<QString> m_groupHeading;
};

template <typename Sink> void Parse<Sink>::line(int index, QStringView line)
{
    const qsizetype indentChars = text::leadingSpacesAndTabs(line);
    const QStringView afterIndent = line.sliced(indentChars);
    if (afterIndent.isEmpty() || text::isBlank(afterIndent)) {
        m_stack.clear();
        return;
    }

    const QStringView afterWhitespace = text::trimmedStart(afterIndent);
    if (afterWhitespace.front() == u'#') {
        if (std::optional<TaskParser::Heading> h = TaskParser::heading(afterWhitespace)) {
            m_stack.clear();
            if (h->level == 2)
                m_groupHeading = std::move(h->title);
            else if (h->level == 1)
                m_groupHeading.reset();
            return;
        }
    }

    const int indent = int(indentChars);
    while (!m_stack.empty() && m_stack.back().indent >= indent)
        m_stack.pop_back();

    if (checkboxTask(index, afterIndent, indent))
        return;
    if (m_settings.includeTodoTaggedLines && todoTask(index, afterIndent, indent))
        return;
    if (!m_stack.empty())
        m_sink.addDescriptionLine(m_stack.back().task, afterIndent);
}

template <typename Sink> bool Parse<Sink>::checkboxTask(int index, QStringView r, int indent)
{
    // Cheap rejection first: almost every line fails here.
    if (r.size() < 6 || r[1] != u' ' || r[2] != u'[')
        return false;
    const char16_t bullet = r[0].unicode();
    if (bullet != u'-' && !(m_settings.allowAlternateBullets && (bullet == u'*' || bullet == u'+')))
        return false;

    std::array<qsizetype, 6> ends {};
    if (firstCharacterEnds(r, ends) < 6)
        return false;
    // Characters 1 to 3 are "-", " " and "[" only when each is a single unit.
    if (ends[0] != 1 || ends[1] != 2 || ends[2] != 3)
        return false;
    const QStringView status = r.sliced(3, ends[3] - 3);
    if (ends[4] - ends[3] != 1 || r[ends[3]] != u']')
        return false;
    const bool sixthIsSpace = ends[5] - ends[4] == 1 && r[ends[4]] == u' ';
    const QStringView taskText = r.sliced(sixthIsSpace ? ends[5] : ends[4]);

    if (!m_filterNeedle.isEmpty() && !taskText.toString().toLower().contains(m_filterNeedle))
        return false;

    TaskLine task;
    task.line = index;
    task.indent = indent;
    task.marker = status;
    const qsizetype firstBracket = status == u"]" ? 3 : ends[3];
    task.rawText = text::trimmedSpaces(r.sliced(firstBracket + 1));
    task.metadataText = taskText;
    task.hasCheckbox = true;
    const int at = m_sink.addTask(task, parent(), m_groupHeading);
    m_stack.push_back(Open { indent, at });
    return true;
}

template <typename Sink> bool Parse<Sink>::todoTask(int index, QStringView r, int indent)
{
    if (!hasTodoTag(r))
        return false;
    if (r.size() >= 3 && r[1] == u' ' && r[2] == u'[' && (r[0] == u'-' || r[0] == u'*' || r[0] == u'+'))
        return false;
    TaskLine task;
    task.line = index;
    task.indent = indent;
    task.rawText = r;
    task.metadataText = r;
    task.hasCheckbox = false;
    m_sink.addTask(task, parent(), m_groupHeading); // never pushed: a #todo line takes no subtasks or description lines
    return true;
}

// Feeds the note's unmasked lines (split at "\n") to the parse, in order.
template <typename Sink> void readLines(Parse<Sink>& parse, QStringView text)
{
    MarkdownLineClassifier classifier;
    qsizetype start = 0;
    for (int index = 0;; ++index) {
        const qsizetype nl = text.indexOf(u'\n', start);
        const QStringView line = nl < 0 ? text.sliced(start) : text.sliced(start, nl - start);
        if (classifier.classify(line))
            parse.line(index, line);
        if (nl < 0)
            break;
        start = nl + 1;
    }
}

} // namespace

// ---- MetadataExtractor ---------------------------------------------------------------------------------------

namespace MetadataExtractor {

std::optional<DateMatch> dateAfter(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (text.size() - i < 10)
        return std::nullopt;
    const QStringView d = text.sliced(i, 10);
    auto digit = [&](qsizetype k) { return d[k] >= u'0' && d[k] <= u'9'; };
    for (qsizetype k : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (!digit(k))
            return std::nullopt;
    }
    if (d[4] != u'-' || d[7] != u'-')
        return std::nullopt;
    // The tenth character must end at the tenth unit: a combining mark after it would make "1́" of it.
    if (text.size() > i + 10 && text[i + 10].unicode() >= 0x300) {
        const QStringView window = text.sliced(i + 9, std::min<qsizetype>(text.size() - i - 9, 4));
        const QList<qsizetype> bounds = text::graphemeBoundaries(window);
        if (!bounds.contains(1))
            return std::nullopt;
    }
    auto number = [&](qsizetype from, qsizetype len) {
        int v = 0;
        for (qsizetype k = from; k < from + len; ++k)
            v = v * 10 + (d[k].unicode() - u'0');
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (year < 1 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return DateMatch { QDate(year, month, day), i + 10 };
}

QStringView ruleText(QStringView afterRepeat)
{
    qsizetype cut = afterRepeat.size();
    for (QStringView terminator : kRuleTerminators) {
        const qsizetype at = afterRepeat.first(cut).indexOf(terminator);
        if (at >= 0)
            cut = at;
    }
    return afterRepeat.first(cut);
}

qsizetype blockIdStart(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\t' || text[end - 1] == u'\r'))
        --end;
    qsizetype at = end;
    while (at > 0) {
        const char16_t c = text[at - 1].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'))
            break;
        --at;
    }
    if (at == end || at == 0 || text[at - 1] != u'^')
        return -1;
    const qsizetype caret = at - 1;
    if (caret > 0 && text[caret - 1] != u' ' && text[caret - 1] != u'\t')
        return -1;
    return caret;
}

QStringList tags(QStringView textIn)
{
    QStringList out;
    forEachTag(textIn, [&](QStringView tag) { out.append(tag.toString()); });
    return out;
}

namespace {
Result extractFrom(QStringView text, const QString* whole, Tags tags)
{
    ExtractScratch scratch;
    Parts parts;
    extractParts(text, scratch, parts, tags);
    Result result;
    if (whole && parts.clean.data() == whole->constData() && parts.clean.size() == whole->size())
        result.cleanText = *whole;
    else
        result.cleanText = parts.clean.toString();
    result.due = parts.due;
    result.scheduled = parts.scheduled;
    result.start = parts.start;
    result.done = parts.done;
    result.created = parts.created;
    result.priority = parts.priority;
    if (parts.rule)
        result.recurrence = RecurrenceRule { parts.rule->toString() };
    result.tags.reserve(scratch.tags.size());
    for (const QStringView tag : std::as_const(scratch.tags))
        result.tags.append(tag.toString());
    return result;
}
} // namespace

Result extract(QStringView text, Tags tags)
{
    return extractFrom(text, nullptr, tags);
}

Result extract(const QString& text, Tags tags)
{
    return extractFrom(text, &text, tags);
}

} // namespace MetadataExtractor

// ---- TaskParser ----------------------------------------------------------------------------------------------

namespace TaskParser {

std::optional<Heading> heading(QStringView line)
{
    const QStringView t = text::trimmed(line);
    if (t.isEmpty() || t.front() != u'#')
        return std::nullopt;
    qsizetype hashes = 0;
    while (hashes < t.size() && t[hashes] == u'#')
        ++hashes;
    if (hashes == t.size() || hashes > 6 || t[hashes] != u' ')
        return std::nullopt;
    return Heading { int(hashes), text::trimmed(t.sliced(hashes)).toString() };
}

int indentWidth(QStringView line)
{
    return int(text::leadingSpacesAndTabs(line));
}

QList<TaskItem> parse(QStringView text, const QUrl& fileURL, const ParserSettings& settings)
{
    ItemSink sink(fileURL);
    Parse<ItemSink> parse(sink, settings);
    readLines(parse, text);
    return sink.finish();
}

TaskBlockPtr parseBlock(QStringView text, const QUrl& fileURL, const ParserSettings& settings)
{
    BlockSink sink(fileURL);
    Parse<BlockSink> parse(sink, settings);
    readLines(parse, text);
    return sink.finish();
}

} // namespace TaskParser

} // namespace zembra
