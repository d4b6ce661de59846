#include "engine/TaskLine.h"

#include "engine/TaskParser.h"
#include "platform/Text.h"

#include <QStringList>
#include <algorithm>

namespace zembra {

namespace {

bool isControl(char16_t u)
{
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

bool isBullet(QStringView g)
{
    return g == u"-" || g == u"*" || g == u"+";
}

// A date is written only when it reads back as the same day.
bool isWritable(const std::optional<QDate>& day)
{
    return day && day->isValid() && day->year() >= 1 && day->year() <= 9999;
}
std::optional<QDate> writable(const std::optional<QDate>& day)
{
    return isWritable(day) ? day : std::nullopt;
}

// The fields that re-reading a rendered line must give back.
bool sameMetadata(const MetadataExtractor::Result& m, const TaskLine& line)
{
    return m.due == writable(line.due) && m.scheduled == writable(line.scheduled) && m.start == writable(line.start)
        && m.done == writable(line.done) && m.created == writable(line.created) && m.priority == line.priority
        && m.recurrence == line.recurrence;
}

bool hasMetadata(const MetadataExtractor::Result& m)
{
    return m.due || m.scheduled || m.start || m.done || m.created || m.priority || m.recurrence;
}

// Runs of more than two spaces are written as two. Reading a line halves its runs of spaces (every pair
// becomes one), so without this cap a long run would shrink again on every edit of the line; with it, a line
// is back to its own rendering after at most two rounds.
QString cappedSpaces(QStringView text)
{
    qsizetype three = text.indexOf(u"   ");
    if (three < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (three >= 0) {
        out.append(text.sliced(from, three + 2 - from));
        qsizetype end = three + 3;
        while (end < text.size() && text[end] == u' ')
            ++end;
        from = end;
        three = text.indexOf(u"   ", from);
    }
    out.append(text.sliced(from));
    return out;
}

// What reading does to the spaces of a text: every pair of spaces becomes one, in one pass.
QString withPairsOfSpacesHalved(QStringView text)
{
    qsizetype pair = text.indexOf(u"  ");
    if (pair < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (pair >= 0) {
        out.append(text.sliced(from, pair + 1 - from));
        from = pair + 2;
        pair = text.indexOf(u"  ", from);
    }
    out.append(text.sliced(from));
    return out;
}

// cappedSpaces of the text without its outer spaces and tabs; the text itself, not a copy, when that leaves
// it as it is (a long text is not copied for nothing).
QString cappedTrimmed(const QString& text)
{
    const QStringView trimmed = text::trimmedSpacesAndTabs(text);
    if (trimmed.size() == text.size() && !trimmed.contains(u"   "))
        return text;
    return cappedSpaces(trimmed);
}

// withPairsOfSpacesHalved, sharing the text when it holds no pair of spaces.
QString withPairsOfSpacesHalved(const QString& text)
{
    return text.contains(u"  ") ? withPairsOfSpacesHalved(QStringView(text)) : text;
}

QString body(const TaskLine& line, const QString& text)
{
    QStringList parts;
    const QString written = cappedTrimmed(text);
    if (!written.isEmpty())
        parts.append(written);
    if (line.priority)
        parts.append(priorityEmoji(*line.priority));
    if (line.recurrence)
        parts.append(QStringLiteral("🔁 ") + line.recurrence->raw);
    const auto addDate = [&parts](const char16_t* emoji, const std::optional<QDate>& day) {
        if (isWritable(day))
            parts.append(QString::fromUtf16(emoji) + u' ' + taskDateText(*day));
    };
    addDate(u"➕", line.created);
    addDate(u"🛫", line.start);
    addDate(u"⏳", line.scheduled);
    addDate(u"📅", line.due);
    addDate(u"✅", line.done);
    return parts.size() == 1 ? parts.front() : parts.join(u' ');
}

// The text with every piece of metadata the reader would still find in it taken out, read again until
// nothing more comes out. Each round that goes on makes the text shorter, so the loop ends.
QString withoutReadableMetadata(const QString& text)
{
    QString current = text;
    for (;;) {
        MetadataExtractor::Result m = MetadataExtractor::extract(current, MetadataExtractor::Tags::Skip);
        if (m.cleanText.size() >= current.size())
            return current;
        current = std::move(m.cleanText);
    }
}

} // namespace

QString taskDateText(const QDate& day)
{
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

QString singleLineText(QStringView text)
{
    const auto isBreak = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'\r' || u == u'\n' || u == 0x0085 || u == 0x2028 || u == 0x2029;
    };
    QString out;
    out.reserve(text.size());
    bool inBreak = false;
    for (QChar c : text) {
        if (isBreak(c)) {
            if (!inBreak)
                out.append(u' ');
            inBreak = true;
        } else {
            out.append(c);
            inBreak = false;
        }
    }
    // An opener is unclosed when no "-->" begins after its four characters (the scanner's rule). Escaping one
    // never makes or breaks another opener or closer.
    const qsizetype lastClose = out.lastIndexOf(u"-->");
    for (qsizetype open = out.lastIndexOf(u"<!--"); open >= 0 && lastClose < open + 4;
         open = open == 0 ? -1 : out.lastIndexOf(u"<!--", open - 1))
        out.insert(open + 1, u'\\');
    return out;
}

QString withoutControlCharacters(QStringView text)
{
    QString out = text.toString();
    for (QChar& c : out) {
        if (isControl(c.unicode()) && c != u'\t')
            c = u' ';
    }
    return out;
}

QString incomingLineText(QStringView text)
{
    return withoutControlCharacters(singleLineText(text));
}

bool holdsControlCharacter(QStringView text)
{
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return isControl(c.unicode()) || c.unicode() == 0x2028 || c.unicode() == 0x2029; });
}

QString lineBodyText(QStringView line)
{
    const QStringView rest = line.sliced(text::leadingSpacesAndTabs(line));
    const bool checkboxStart = rest.size() >= 3 && (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'+')
        && rest[1] == u' ' && rest[2] == u'[';
    if (!checkboxStart)
        return rest.toString();
    // Only a checkbox line is cut at "]", so a #todo line holding a wiki link keeps its whole text.
    const qsizetype bracket = rest.indexOf(u']');
    if (bracket < 0)
        return text::trimmedSpaces(line).toString();
    return text::trimmedSpaces(rest.sliced(bracket + 1)).toString();
}

std::optional<TaskLine> TaskLine::parse(QStringView line)
{
    const qsizetype lead = text::leadingSpacesAndTabs(line);
    const QStringView rest = line.sliced(lead);
    // Only the first six characters matter: segment a short prefix, and the whole rest only when the sixth
    // character does not end inside that prefix.
    QList<qsizetype> b = text::graphemeBoundaries(rest.first(std::min<qsizetype>(rest.size(), 64)));
    if (b.size() - 1 < 7 && b.last() < rest.size())
        b = text::graphemeBoundaries(rest);
    if (b.size() - 1 < 6)
        return std::nullopt;
    const auto g = [&](int i) { return rest.sliced(b[i], b[i + 1] - b[i]); };
    if (!isBullet(g(0)) || g(1) != u" " || g(2) != u"[" || g(4) != u"]")
        return std::nullopt;

    TaskLine result;
    result.leading = line.first(lead).toString();
    result.marker = g(0).toString() + u' ';
    result.status = TaskStatus::fromMarker(g(3).toString());

    QStringView remainder = rest.sliced(g(5) == u" " ? b[6] : b[5]);
    if (remainder.endsWith(u'\r')) {
        remainder.chop(1);
        result.carriageReturn = true;
    }
    MetadataExtractor::Result m = MetadataExtractor::extract(remainder, MetadataExtractor::Tags::Skip);
    result.text = std::move(m.cleanText);
    result.due = m.due;
    result.scheduled = m.scheduled;
    result.start = m.start;
    result.done = m.done;
    result.created = m.created;
    result.priority = m.priority;
    result.recurrence = std::move(m.recurrence);
    return result;
}

QString TaskLine::render() const
{
    // A line never turns into several: a line break set into the text or the rule is written as a space. Nor
    // does it hide the lines after it: an unclosed comment opener is escaped.
    const auto needsSingleLine = [](const QString& t) { return t.contains(u'\n') || t.contains(u"<!--"); };
    if (needsSingleLine(text) || (recurrence && needsSingleLine(recurrence->raw))) {
        TaskLine single = *this;
        single.text = singleLineText(text);
        if (single.recurrence)
            single.recurrence->raw = singleLineText(single.recurrence->raw);
        if (single.text != text || (single.recurrence && single.recurrence->raw != recurrence->raw))
            return single.render();
    }
    // A block id that ends the text ("… ^ca47c7") stays last, after the fields: Obsidian finds a block only by an
    // id at the end of its line.
    QString mainText = text;
    QString blockId;
    {
        const QStringView trimmed = text::trimmedSpacesAndTabs(text);
        if (const qsizetype at = MetadataExtractor::blockIdStart(trimmed); at >= 0) {
            blockId = trimmed.sliced(at).toString();
            mainText = trimmed.first(at).toString();
        }
    }
    const auto withBlockId = [&blockId](QString part) {
        if (blockId.isEmpty())
            return part;
        return part.isEmpty() ? blockId : part + u' ' + blockId;
    };
    // The text goes first, so anything the reader would still find in it (a second 📅 date, a second 🔁, a
    // priority emoji) would be read before the line's own fields, or move on every edit. Such leftovers are
    // dropped; a text without them is written as it is.
    const QString written = cappedTrimmed(mainText);
    const MetadataExtractor::Result alone = MetadataExtractor::extract(written, MetadataExtractor::Tags::Skip);
    QString b = withBlockId(body(*this, written));
    if (hasMetadata(alone) || alone.cleanText != withPairsOfSpacesHalved(written)) {
        b = withBlockId(body(*this, withoutReadableMetadata(mainText)));
    } else {
        const MetadataExtractor::Result reread = MetadataExtractor::extract(b, MetadataExtractor::Tags::Skip);
        if (!sameMetadata(reread, *this) || reread.cleanText != withBlockId(alone.cleanText))
            b = withBlockId(body(*this, withoutReadableMetadata(mainText)));
    }
    const QString head = leading + marker + u'[' + status.marker() + u']';
    QString line = b.isEmpty() ? head : head + u' ' + b;
    if (carriageReturn)
        line += u'\r';
    else if (line.endsWith(u'\r'))
        line += u' '; // a "\r" that ends the rule or the text must not read as the line's ending
    return line;
}

void TaskLine::setStatus(const TaskStatus& newStatus, const QDate& today)
{
    const bool wasClosed = status.isClosed();
    status = newStatus;
    if (newStatus.isClosed()) {
        if (!wasClosed && !done && newStatus.kind() != TaskStatus::Forwarded)
            done = today;
    } else {
        done.reset();
    }
}

void TaskLine::apply(const DateSetter& setter)
{
    switch (setter.field) {
    case DateSetter::Due:
        due = setter.date;
        break;
    case DateSetter::Scheduled:
        scheduled = setter.date;
        break;
    case DateSetter::Start:
        start = setter.date;
        break;
    }
}

} // namespace zembra
