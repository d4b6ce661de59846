#pragma once

#include "engine/TaskBlock.h"
#include "engine/TaskModel.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QUrl>
#include <functional>
#include <optional>

namespace zembra {

// What a row does on a click, a double click and a tick; the list fills them.
struct RowActions {
    std::function<void(const TaskItem&)> select;
    std::function<void(const TaskItem&)> open;
    std::function<void(const TaskItem&)> toggle;
};

// The tasks (by id) whose completion the list is playing out: drawn as done while the note still says open.
struct RowMarks {
    QSet<QString> completingIDs;
    friend bool operator==(const RowMarks&, const RowMarks&) = default;
};

// Inserts the task's id, then its subtasks' ids, depth first.
void collectTaskIDs(const TaskItem& task, QSet<QString>& ids);
// The positions in `rowIds` whose mark differs between `before` and `after`: the rows to draw again.
QList<int> rowsToRedraw(const RowMarks& before, const RowMarks& after, const QStringList& rowIds);

// The due label's colour: secondary, the "today" orange, or the "late" red.
enum class DueTone { Plain, Today, Late };
struct DueLabel {
    QString text;
    DueTone tone = DueTone::Plain;
    friend bool operator==(const DueLabel&, const DueLabel&) = default;
};
// The label by the due (else scheduled) day, or "Starts " and the start day when only a start today or later
// is set: "n days late", "Today" (none in the Today list), or relativeDayLabel. Closed tasks have none.
std::optional<DueLabel> rowDueLabel(
    const TaskBlock& block, int task, bool todayList, const QDate& today, const QLocale& locale = QLocale());

// How the checkbox shows the status.
struct StatusGlyph {
    enum class Kind {
        Check, // a filled accent circle with a white check
        Ring, // an open ring
        Symbol, // a status symbol
    };
    // Colours by role; the painter resolves them for the appearance.
    enum class Tint { Accent, Late, Today, Ring, Red70, Blue, Orange, Purple, Red, Secondary, White };
    Kind kind = Kind::Ring;
    QString symbol; // Symbol: the icon name
    Tint tint = Tint::Ring;
    qreal lineWidth = 1.25; // Ring
    friend bool operator==(const StatusGlyph&, const StatusGlyph&) = default;
};
// Shown as done (done, or completing): the check. Open: a ring, red and 1.5 wide for high and highest,
// orange for medium, the ring colour and 1.25 otherwise. Every other status: its symbol.
StatusGlyph statusGlyph(TaskStatus::Kind status, std::optional<Priority> priority, bool completing);

// A row title: the text shown, with formatting ranges (emphasis, code, strike, links) and the links' targets.
struct TitleText {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    struct Link {
        int start = 0;
        int length = 0;
        QUrl url;
    };
    QList<Link> links;
    // The link under a character position, if any.
    std::optional<QUrl> linkAt(int position) const;
};
// The task text as inline Markdown: wiki links carry "x-zmb-wikilink" URLs, emphasis and code spans show as
// formatting, block syntax (a leading "#", ">", "-", "1.") and HTML stay as typed. The plain text when the
// text does not parse.
TitleText attributedText(const QString& text);
// The row title: the text without its first two tags (those show as chips; a title made only of tags keeps
// them), as attributed text. A single space for an empty text. Kept in a process-wide cache of at most 20,000
// titles (main thread only).
TitleText titleText(QStringView text, const QStringList& chipTags);
// The cache's size (tests).
qsizetype titleCacheSize();
// The plain title (no cache, no formatting).
QString titleWithoutTags(const QString& text, const QStringList& chipTags);

// The tags shown as chips: the first two.
QStringList chipTags(const TaskBlock& block, int task);

} // namespace zembra
