/*
 * Holds the program's help as data and renders it in two forms: plain usage text and a roff manual
 * page. Two tables, one for the window app's options and one for the commands, feed both, so an
 * entry added there shows up in each. The plain form lines descriptions up in columns; the roff
 * form escapes the text first and only then adds fonts and macros around it.
 */
#include "cli/ProgramHelp.h"

#include <QStringList>

namespace zembra {

namespace {

const HelpPart& launchPart()
{
    // Built on the first call and kept, so the reference stays valid. The column of 15 is the
    // length of the longest synopsis, "--add-text TEXT". The section without a usage title prints
    // no heading there, but the manual page still uses its second title. A line break in a
    // description is kept in the usage text and becomes a space in the manual page.
    static const HelpPart part {
        QStringLiteral("[--quick-add | --show-today | --add-text TEXT | --add-text - | --version]"),
        QString(),
        {
            HelpSection {
                QString(),
                QStringLiteral("OPTIONS"),
                15,
                {
                    { QStringLiteral("(no option)"), QStringLiteral("open Zembra, or bring the running one forward") },
                    { QStringLiteral("--quick-add"), QStringLiteral("show the quick-add panel") },
                    { QStringLiteral("--show-today"), QStringLiteral("open Zembra on the Today list") },
                    { QStringLiteral("--add-text TEXT"),
                        QStringLiteral("show the quick-add panel holding TEXT (- reads it from standard input);\n"
                                       "the task is added only when you confirm the form") },
                    { QStringLiteral("--version"), QStringLiteral("print the program's name and version") },
                },
                {},
            },
        },
    };
    return part;
}

const HelpPart& commandPart()
{
    // The column of 22 is the length of "complete ID [--reopen]", not of the longest synopsis:
    // "priority ID (P|--clear)" has 23 characters and still fits with one space, while the long
    // "add" line gets its description below it. Raising the column moves every description of that
    // section.
    static const HelpPart part {
        QStringLiteral("[COMMAND] [ARGUMENTS] [--json] [--yes]"),
        QStringLiteral("Without a command, the window app opens."),
        {
            HelpSection {
                QStringLiteral("Commands:"),
                QStringLiteral("COMMANDS"),
                22,
                {
                    { QStringLiteral("add TITLE [--due D] [--priority P] [--tag T]... [--list PATH]"),
                        QStringLiteral("add a task to today's daily note, or to the note PATH of the vault") },
                    { QStringLiteral("complete ID [--reopen]"), QStringLiteral("complete (or reopen) a task") },
                    { QStringLiteral("due ID (D|--clear)"), QStringLiteral("set or clear a task's due date") },
                    { QStringLiteral("priority ID (P|--clear)"), QStringLiteral("set or clear a task's priority") },
                    { QStringLiteral("flag ID [--off]"), QStringLiteral("flag (or unflag) a task") },
                    { QStringLiteral("open ID"), QStringLiteral("show a task in the window app") },
                    { QStringLiteral("today"), QStringLiteral("the tasks due today") },
                    { QStringLiteral("overdue"), QStringLiteral("the overdue tasks") },
                    { QStringLiteral("search TEXT"), QStringLiteral("the open tasks that mention TEXT") },
                    { QStringLiteral("search --index TEXT"),
                        QStringLiteral("the same from the search index alone (needs search indexing on in Settings)") },
                    { QStringLiteral("lists [--match TEXT]"), QStringLiteral("the notes tasks can be added to") },
                    { QStringLiteral("shortcuts"), QStringLiteral("the ready-made shortcuts and their phrases") },
                },
                {
                    QStringLiteral("D is yyyy-MM-dd or a date word (today, tomorrow, next week, a weekday)."),
                    QStringLiteral("P is lowest, low, medium, high or highest."),
                },
            },
            HelpSection {
                QStringLiteral("Options:"),
                QStringLiteral("COMMAND OPTIONS"),
                7,
                {
                    { QStringLiteral("--json"), QStringLiteral("print the answer's tasks or lists as JSON") },
                    { QStringLiteral("--yes"),
                        QStringLiteral("confirm a change without asking (needed when no terminal can answer)") },
                    { QStringLiteral("--help"), QStringLiteral("print the usage of the options and commands") },
                },
                {},
            },
            HelpSection {
                QStringLiteral("Exit codes:"),
                QStringLiteral("EXIT STATUS"),
                1,
                {
                    { QStringLiteral("0"), QStringLiteral("done") },
                    { QStringLiteral("1"),
                        QStringLiteral(
                            "the action failed (the task is gone or changed, the note could not be written)") },
                    { QStringLiteral("2"), QStringLiteral("bad arguments or a missing value; nothing was written") },
                    { QStringLiteral("3"),
                        QStringLiteral("the confirmation was declined or could not be asked; nothing was written") },
                    { QStringLiteral("4"), QStringLiteral("no vault is selected, or its folder cannot be reached") },
                    { QStringLiteral("5"),
                        QStringLiteral("Zembra's data folder or its lock file cannot be used; nothing was written") },
                },
                {},
            },
        },
    };
    return part;
}

// The usage text of one part. The synopsis column is two spaces in, and its descriptions start two spaces past
// the column; a synopsis that leaves no space before its description stands on a line of its own.
QString usageText(const HelpPart& part)
{
    QString text = QStringLiteral("Usage: zembra ") + part.usage + u'\n';
    if (!part.lead.isEmpty())
        text += part.lead + u'\n';
    for (const HelpSection& section : part.sections) {
        // Without a title the blank line is left out too, so the entries follow the usage line
        // directly.
        if (!section.title.isEmpty())
            text += u'\n' + section.title + u'\n';
        // For a column of 15 this gives 17, and the indent below 19: two spaces in front, 15 for
        // the synopsis and two as the gap. Continuation lines thus start under the first line of
        // the description.
        const qsizetype column = section.column + 2;
        const QString indent(2 + column, u' ');
        for (const HelpEntry& entry : section.entries) {
            text += QStringLiteral("  ") + entry.synopsis;
            const QStringList lines = entry.description.split(u'\n');
            // Strictly less, so that at least one space is left: with a width of 24, a synopsis of
            // 23 characters stays on the line and one of 24 does not.
            if (entry.synopsis.size() < column)
                text += QString(column - entry.synopsis.size(), u' ') + lines.first() + u'\n';
            else
                text += u'\n' + indent + lines.first() + u'\n';
            // Starts at 1, as the first line is already written.
            for (qsizetype i = 1; i < lines.size(); ++i)
                text += indent + lines.at(i) + u'\n';
        }
        if (!section.notes.isEmpty())
            text += u'\n' + section.notes.join(u'\n') + u'\n';
    }
    return text;
}

// Text as roff reads it: a backslash is printed through \e, and a dash that starts a word (an option, the "-" of
// standard input) is a minus sign, which roff keeps as ASCII. In what is typed every dash is one.
QString roffText(const QString& text, bool typed = false)
{
    // Takes plain text only. Run over text that already holds roff escapes, it would turn their
    // backslashes into printed ones.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Any character before it other than a letter or digit lets a dash start a word. In
        // "--json" the second dash follows a dash, so both become minus signs; in "yyyy-MM-dd" the
        // dashes follow letters and stay hyphens unless the text is typed.
        const bool startsWord = i == 0 || !(text.at(i - 1).isLetterOrNumber());
        if (c == u'\\')
            out += QStringLiteral("\\e");
        else if (c == u'-' && (typed || startsWord))
            out += QStringLiteral("\\-");
        else
            out += c;
    }
    return out;
}

// A line of text in roff: one that starts with a control character (a dot or an apostrophe) is kept as text.
QString roffLine(const QString& roff)
{
    // The \& prints nothing but takes the first place in the line, so roff no longer sees a
    // request there. Only the start of the string is checked, so a caller must not pass text with
    // line breaks inside.
    if (roff.startsWith(u'.') || roff.startsWith(u'\''))
        return QStringLiteral("\\&") + roff + u'\n';
    return roff + u'\n';
}

// Capital letters alone make a placeholder: "ID" and "TEXT" are, while "--yes" and the exit code
// "0" are not, because dashes and digits are not upper case.
bool isPlaceholder(const QString& word)
{
    for (const QChar c : word) {
        if (!c.isUpper())
            return false;
    }
    return !word.isEmpty();
}

// A synopsis in roff: what is typed in bold, the values to fill in in italics, the brackets and bars in roman. A
// synopsis in parentheses describes rather than shows what is typed and stays roman.
QString roffSynopsis(const QString& synopsis)
{
    // Only an opening parenthesis at the very start counts, as in "(no option)"; the one inside
    // "due ID (D|--clear)" is handled below.
    if (synopsis.startsWith(u'('))
        return roffText(synopsis);
    QString out;
    qsizetype i = 0;
    while (i < synopsis.size()) {
        // Takes the longest run of letters, digits and dashes as one word. "due ID (D|--clear)"
        // gives "due" and "--clear" in bold, "ID" and "D" in italics, and the spaces, parentheses
        // and bar in roman.
        qsizetype end = i;
        while (end < synopsis.size() && (synopsis.at(end).isLetterOrNumber() || synopsis.at(end) == u'-'))
            ++end;
        // No word starts here, so one character is copied and passed; without the step forward the
        // loop would not end.
        if (end == i) {
            out += roffText(synopsis.mid(i, 1));
            ++i;
            continue;
        }
        const QString word = synopsis.mid(i, end - i);
        // Each word switches back to roman after itself, which is why the branch above needs no
        // font of its own. The word counts as typed, so the inner dash of "--quick-add" becomes a
        // minus sign as well.
        out += (isPlaceholder(word) ? QStringLiteral("\\fI") : QStringLiteral("\\fB")) + roffText(word, true)
            + QStringLiteral("\\fR");
        i = end;
    }
    return out;
}

} // namespace

const QList<HelpPart>& programHelp()
{
    // Copies both parts once, in the order the manual page prints them. Returning the same list
    // each time is what manPage() relies on when it compares addresses.
    static const QList<HelpPart> parts { launchPart(), commandPart() };
    return parts;
}

QString programUsage()
{
    // The blank line separates the two usage blocks, each of which ends its own last line.
    return usageText(launchPart()) + u'\n' + usageText(commandPart());
}

QString cliUsage()
{
    return usageText(commandPart());
}

QString versionText()
{
    // The version macro is joined to the literal by the compiler, so it must expand to a string
    // literal, not a bare number.
    return QStringLiteral("zembra " ZEMBRA_VERSION);
}

QString manPage()
{
    // The version text stands in quotes because it contains a space and would otherwise count as
    // two arguments of the header.
    QString page = QStringLiteral(".TH ZEMBRA 1 \"\" \"") + versionText() + QStringLiteral("\" \"User Commands\"\n");
    page += QStringLiteral(".SH NAME\nzembra \\- task manager whose only database is a folder of Markdown notes\n");
    page += QStringLiteral(".SH SYNOPSIS\n");
    for (const HelpPart& part : programHelp()) {
        // Puts a line break between the synopses but not before the first. The first is recognised
        // by its address, so the loop has to go by reference.
        if (&part != &programHelp().constFirst())
            page += QStringLiteral(".br\n");
        // The macro sets the program name in bold, and roff fills the next input line in after it
        // on the same output line.
        page += QStringLiteral(".B zembra\n") + roffLine(roffSynopsis(part.usage));
    }
    page += QStringLiteral(".SH DESCRIPTION\n"
                           "Zembra lists the tasks written as Markdown checkbox lines in the notes of a vault, a "
                           "folder of Markdown notes, and writes every change back into those notes.\n");
    // A loop of its own, so the lead sentences land under DESCRIPTION before the first section
    // opens a new heading.
    for (const HelpPart& part : programHelp()) {
        if (!part.lead.isEmpty())
            page += QStringLiteral(".PP\n") + roffLine(roffText(part.lead));
    }
    for (const HelpPart& part : programHelp()) {
        // Uses the manual title alone; the usage title and the column have no part here, since
        // roff does its own indenting.
        for (const HelpSection& section : part.sections) {
            page += QStringLiteral(".SH \"") + section.manTitle + QStringLiteral("\"\n");
            for (const HelpEntry& entry : section.entries) {
                // The macro takes the next line as the tag and what follows as the indented body,
                // so the synopsis must be exactly one line. Line breaks in the description become
                // spaces, on a copy, because roffLine() protects only the start of its text.
                page += QStringLiteral(".TP\n") + roffLine(roffSynopsis(entry.synopsis))
                    + roffLine(roffText(QString(entry.description).replace(u'\n', u' ')));
            }
            // Each note starts a new paragraph, which also ends the indent of the last entry.
            for (const QString& note : section.notes)
                page += QStringLiteral(".PP\n") + roffLine(roffText(note));
        }
    }
    return page;
}

} // namespace zembra
