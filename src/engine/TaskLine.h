#pragma once

#include "engine/TaskModel.h"

#include <QDate>
#include <QString>
#include <QStringView>
#include <optional>

namespace zembra {

// The editable form of one checkbox line. An edit parses the line, changes a field or two and renders the
// whole line back, which writes the metadata in one fixed order:
// text, priority, 🔁 rule, ➕ created, 🛫 start, ⏳ scheduled, 📅 due, ✅ done.
struct TaskLine {
    QString leading; // the spaces and tabs before the bullet, as written
    QString marker; // bullet + one space: "- ", "* " or "+ "
    TaskStatus status;
    QString text; // task text without the recognised metadata; tags stay in it
    std::optional<QDate> due;
    std::optional<QDate> scheduled;
    std::optional<QDate> start;
    std::optional<QDate> done;
    std::optional<QDate> created;
    std::optional<Priority> priority;
    std::optional<RecurrenceRule> recurrence;
    // The line ended with "\r" (a note with Windows line ends). The "\r" is taken off before the metadata is
    // read and written back after the rendered line.
    bool carriageReturn = false;

    friend bool operator==(const TaskLine&, const TaskLine&) = default;

    // One line without its "\n". None when the line is not a checkbox line.
    static std::optional<TaskLine> parse(QStringView line);
    // The line text. Re-reading it gives back the same status, dates, priority and rule.
    QString render() const;

    // Changes the status and keeps the ✅ date consistent: closing an open line adds `today` as the done date
    // (never for forwarded, never over an existing one); re-opening removes it.
    void setStatus(const TaskStatus& newStatus, const QDate& today);

    // One date edit as a value: which of due, scheduled or start, and the new day (none clears it).
    struct DateSetter {
        enum Field { Due, Scheduled, Start };
        Field field = Due;
        std::optional<QDate> date;
        friend bool operator==(const DateSetter&, const DateSetter&) = default;
    };
    static DateSetter setDue(std::optional<QDate> date) { return { DateSetter::Due, date }; }
    static DateSetter setScheduled(std::optional<QDate> date) { return { DateSetter::Scheduled, date }; }
    static DateSetter setStart(std::optional<QDate> date) { return { DateSetter::Start, date }; }
    void apply(const DateSetter& setter);
};

// "yyyy-MM-dd", the form of every date in a task line.
QString taskDateText(const QDate& day);

// Text meant for one line: every run of line breaks (CR, LF, U+0085, U+2028, U+2029) becomes one space, and
// every "<!--" that no "-->" follows is written "<\\!--". An unclosed comment opener in a task line would hide
// every later line of the note from the scanner; with the backslash Markdown shows the same text.
QString singleLineText(QStringView text);

// Text that comes in from outside (a command's argument, a bus call, a form, a paste, a drop), taken one line at
// a time after the text was split into lines: every C0 and C1 control character but the tab (U+0000 to U+001F,
// U+007F to U+009F) becomes a space. Lines already in a note never pass here.
QString withoutControlCharacters(QStringView text);
// One incoming line as a task's text: singleLineText, then withoutControlCharacters.
QString incomingLineText(QStringView text);
// Whether the text holds a control character, the tab included, or a line or paragraph separator: such a text
// is no note name.
bool holdsControlCharacter(QStringView text);

// The body of a task line, as the parser takes a task's rawText: for a checkbox line the part after the first
// "]", trimmed of spaces; for any other line (a #todo line) the line without its indentation.
QString lineBodyText(QStringView line);

} // namespace zembra
