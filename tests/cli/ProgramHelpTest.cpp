#include "cli/ProgramHelp.h"
#include "cli/CommandLine.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Each section keeps its own synopsis column: a synopsis that fills it is followed by one space, a longer one stands
// on its own line, and a description's further lines start under its first.
TEST(ProgramHelp, UsageKeepsEachSectionInItsColumn)
{
    const QString usage = programUsage();
    const QString fragments[] = {
        "Usage: zembra [--quick-add | --show-today | --add-text TEXT | --add-text - | --version]\n"
        "  (no option)      open Zembra, or bring the running one forward\n",
        "  --add-text TEXT  show the quick-add panel holding TEXT (- reads it from standard input);\n"
        "                   the task is added only when you confirm the form\n"
        "  --version        print the program's name and version\n"
        "\n"
        "Usage: zembra [COMMAND] [ARGUMENTS] [--json] [--yes]\n"
        "Without a command, the window app opens.\n"
        "\n"
        "Commands:\n"
        "  add TITLE [--due D] [--priority P] [--tag T]... [--list PATH]\n"
        "                          add a task to today's daily note, or to the note PATH of the vault\n"
        "  complete ID [--reopen]  complete (or reopen) a task\n",
        "  priority ID (P|--clear) set or clear a task's priority\n",
        "  shortcuts               the ready-made shortcuts and their phrases\n"
        "\n"
        "D is yyyy-MM-dd or a date word (today, tomorrow, next week, a weekday).\n"
        "P is lowest, low, medium, high or highest.\n"
        "\n"
        "Options:\n"
        "  --json   print the answer's tasks or lists as JSON\n",
        "Exit codes:\n"
        "  0  done\n",
    };
    for (const QString& fragment : fragments)
        EXPECT_TRUE(usage.contains(fragment)) << fragment.toStdString() << "\nnot in\n" << usage.toStdString();

    // `zembra help` gives the commands' part alone.
    const QString commands = cliUsage();
    EXPECT_TRUE(commands.startsWith(QStringLiteral("Usage: zembra [COMMAND]")));
    EXPECT_FALSE(commands.contains(QStringLiteral("--quick-add")));
    EXPECT_TRUE(usage.endsWith(commands));
}

TEST(ProgramHelp, ManPageSetsOptionsInRoff)
{
    const QString page = manPage();
    const QString fragments[] = {
        ".TH ZEMBRA 1 \"\" \"zembra " ZEMBRA_VERSION "\" \"User Commands\"\n.SH NAME\nzembra \\- task manager ",
        // What is typed is bold with every dash a minus, values are italic, and a description's dash is a minus only
        // where it starts a word.
        ".TP\n\\fB\\-\\-add\\-text\\fR \\fITEXT\\fR\nshow the quick-add panel holding TEXT (\\- reads it from standard "
        "input); the task is added only when you confirm the form\n",
        ".TP\n(no option)\nopen Zembra, or bring the running one forward\n",
        ".TP\n\\fBadd\\fR \\fITITLE\\fR [\\fB\\-\\-due\\fR \\fID\\fR] [\\fB\\-\\-priority\\fR \\fIP\\fR] "
        "[\\fB\\-\\-tag\\fR \\fIT\\fR]... [\\fB\\-\\-list\\fR \\fIPATH\\fR]\nadd a task",
        ".TP\n\\fBpriority\\fR \\fIID\\fR (\\fIP\\fR|\\fB\\-\\-clear\\fR)\n",
        ".PP\nD is yyyy-MM-dd or a date word",
        ".SH \"EXIT STATUS\"\n.TP\n\\fB0\\fR\ndone\n",
    };
    for (const QString& fragment : fragments)
        EXPECT_TRUE(page.contains(fragment)) << fragment.toStdString() << "\nnot in\n" << page.toStdString();

    // No text line starts as a request would, and every request is one the page means to make.
    const QStringList requests { ".TH", ".SH", ".TP", ".PP", ".br", ".B" };
    for (const QString& line : page.split(u'\n')) {
        EXPECT_FALSE(line.startsWith(u'\'')) << line.toStdString();
        if (line.startsWith(u'.')) {
            EXPECT_TRUE(requests.contains(line.section(u' ', 0, 0))) << line.toStdString();
        }
    }
}

// The page and the usage text come from the same entries: each section has its heading and each entry its item.
TEST(ProgramHelp, ManPageHasAnItemForEveryEntryOfTheUsage)
{
    const QString page = manPage();
    qsizetype entries = 0;
    for (const HelpPart& part : programHelp()) {
        for (const HelpSection& section : part.sections) {
            entries += section.entries.size();
            EXPECT_TRUE(page.contains(QStringLiteral(".SH \"") + section.manTitle + QStringLiteral("\"\n")))
                << section.manTitle.toStdString();
            for (const HelpEntry& entry : section.entries)
                EXPECT_TRUE(programUsage().contains(QStringLiteral("  ") + entry.synopsis))
                    << entry.synopsis.toStdString();
        }
    }
    EXPECT_EQ(page.count(QStringLiteral("\n.TP\n")), entries);
}

// Every exit code a command can give is explained, in the usage text and so on the page.
TEST(ProgramHelp, EveryExitCodeIsExplained)
{
    const ExitCode codes[] = { ExitCode::Ok, ExitCode::ActionError, ExitCode::Usage, ExitCode::Declined,
        ExitCode::VaultAccess, ExitCode::DataFolder };
    const QString page = manPage();
    const qsizetype exitStatus = page.indexOf(QStringLiteral(".SH \"EXIT STATUS\""));
    ASSERT_GE(exitStatus, 0);
    for (const ExitCode code : codes) {
        const QString number = QString::number(int(code));
        EXPECT_TRUE(cliUsage().contains(QStringLiteral("\n  ") + number + QStringLiteral("  "))) << int(code);
        EXPECT_GT(page.indexOf(QStringLiteral(".TP\n\\fB") + number + QStringLiteral("\\fR\n")), exitStatus)
            << int(code);
    }
}

} // namespace
