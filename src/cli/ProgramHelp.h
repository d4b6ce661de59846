#pragma once

#include <QList>
#include <QString>

namespace zembra {

// One line of the help: what is typed (upper-case words stand for values) and what it does. A description may run
// over several lines.
struct HelpEntry {
    QString synopsis;
    QString description;
};

// A group of entries under a title, with the lines that follow them.
struct HelpSection {
    QString title; // "Commands:" in the usage text; none: the entries follow the usage line directly
    QString manTitle; // the section of the manual page
    int column = 0; // width of the synopsis column in the usage text
    QList<HelpEntry> entries;
    QStringList notes;
};

// One way of calling the program: its usage line and what it offers.
struct HelpPart {
    QString usage; // after the program name
    QString lead; // the line below the usage line
    QList<HelpSection> sections;
};

// Everything `zembra --help` and the manual page say: the launch options of the window app, then the commands.
const QList<HelpPart>& programHelp();

// The usage text of `zembra --help`: the launch options, the commands, the options and the exit codes.
QString programUsage();
// The usage text of `zembra help`: the commands, the options and the exit codes.
QString cliUsage();
// The manual page zembra(1) in roff, from the same entries as the usage text.
QString manPage();
// "zembra" and the version it was built as.
QString versionText();

} // namespace zembra
