// zembra-genvault --notes N --seed S [--today YYYY-MM-DD] DIR
//
// Writes a realistic vault of N notes into DIR (which must not exist or be empty). The output depends only on
// N, S and the day given as --today (default: today): the same arguments always give byte-identical files.
// Besides dates spread over two years, tasks carry due, scheduled and start dates within the 14 days from
// --today, done dates within the 400 days before --today, today's daily note exists (Daily/YYYY-MM-DD.md), and one note
// in 25 lies under Projects/ with #work tasks due within the week, so the benches' Upcoming list and every smart-list
// rule have entries. All randomness comes from one std::mt19937_64 seeded with S, reduced with plain modulo arithmetic
// (the standard distributions differ between libraries).

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using std::string;

// Picks index into these tables by a random number modulo the table's length, so adding, removing
// or moving an entry changes the vault made from an existing seed. The accented, Japanese and
// Cyrillic words put multi-byte UTF-8 into titles, file names, links and task texts.
const char* const kWords[] = { "plan", "review", "budget", "draft", "garden", "invoice", "report", "meeting", "roadmap",
    "release", "backup", "kitchen", "travel", "tickets", "dentist", "library", "slides", "contract", "research",
    "interview", "design", "feedback", "migration", "server", "newsletter", "groceries", "bike", "taxes", "insurance",
    "workshop", "onboarding", "podcast", "recipe", "painting", "deadline", "sprint", "café", "übersicht", "naïve",
    "résumé", "日本語", "заметки" };
const char* const kVerbs[] = { "Call", "Email", "Write", "Review", "Fix", "Buy", "Book", "Send", "Prepare", "Clean",
    "Check", "Update", "Plan", "Read", "Finish", "Ask", "Pay", "Schedule", "Renew", "Draft" };
const char* const kPeople[] = { "Ann", "Bob", "Chen", "Dana", "Eli", "Fatima", "Goran", "Hana", "Ivo", "José" };
// The entries with a slash give nested tags, and the last one a tag with a non-ASCII letter.
const char* const kTags[] = { "work", "home", "errands", "health", "finance", "project/alpha", "project/beta",
    "reading", "someday", "urgent", "family", "learning", "ops", "writing", "mañana" };
const char* const kTopFolders[]
    = { "Projects", "Areas", "Resources", "Archive", "Meetings", "Journal", "Inbox", "Work", "Personal", "Notes" };
const char* const kSubFolders[] = { "Alpha", "Beta", "Gamma", "Home", "Health", "Finance", "Clients", "2023", "2024",
    "Old", "Team", "Reading List", "Recipes", "Travel", "Ideas", "Café Notes", "Übersicht" };
const char* const kRecurrences[] = { "every day", "every week", "every week on Monday", "every week on Friday",
    "every month", "every month on the 15th", "every 2 weeks", "every year", "every weekday", "every 3 days when done",
    "every month on the last Friday" };
// Every status marker the app knows, plus custom ones; open and done dominate as in real notes.
const char* const kStatuses[] = { " ", " ", " ", " ", " ", " ", "x", "x", "x", "X", "/", "-", ">", "<", "?", "!", "~" };
const char* const kPriorities[] = { "🔺", "⏫", "🔼", "🔽", "⏬" };

template <typename T, size_t N> constexpr size_t countOf(T (&)[N])
{
    return N;
}

// Builds the random parts of the vault from a single engine. Each draw moves the engine on, so an
// added, removed or reordered draw changes everything generated after it, even where the new
// result isn't used. Methods that take an output string append to it, and those with a tasks
// argument add to the caller's count.
class Generator {
public:
    Generator(uint64_t seed, QDate today)
        : m_rng(seed)
        , m_today(today)
    {
    }

    // Gives a number from 0 to n - 1. For n of 0 it returns 0 without a draw, which also avoids a
    // division by zero.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : m_rng() % n; }
    // Takes one draw whatever the percentage: chance(35) is true for the draws 0 to 34 of 0 to 99.
    bool chance(int percent) { return below(100) < uint64_t(percent); }
    // Each entry is equally likely, so a table weights a value by repeating it: kStatuses holds
    // the open marker 6 times among 17 entries, about 35% of the tasks.
    template <typename T, size_t N> const char* pick(T (&items)[N]) { return items[below(N)]; }

    string day(int offsetFromBase) const
    {
        return QDate(2024, 1, 1).addDays(offsetFromBase).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    }
    // The offset runs from -365 to 364, which is 2023-01-01 to 2024-12-30. The range is fixed and
    // doesn't move with --today, unlike nearDay() and todayPlus().
    string randomDay() { return day(int(below(730)) - 365); }
    // A day from --today to 14 days after it.
    string nearDay() { return m_today.addDays(qint64(below(15))).toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }
    // Negative values give past days; the done dates and the daily notes' titles are made that
    // way.
    string todayPlus(qint64 days) const
    {
        return m_today.addDays(days).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    }

    // Takes one draw for each word, and the same word may come twice. A count of 0 gives an empty
    // string.
    string words(int count)
    {
        string out;
        for (int i = 0; i < count; ++i) {
            if (i)
                out += ' ';
            out += pick(kWords);
        }
        return out;
    }

    string sentence()
    {
        string s = words(3 + int(below(10)));
        // std::toupper is undefined for negative values, and a byte of a UTF-8 word can be
        // negative as a plain char, hence the cast. One byte is changed, so this capitalizes words
        // that begin with an ASCII letter.
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
        // The link target is two random words, so it need not match any note of the vault.
        if (chance(15))
            s += " [[" + words(2) + "]]";
        if (chance(8))
            s += " see https://example.com/" + string(pick(kWords));
        return s + '.';
    }

    // A task text with a realistic mix of metadata; closed tasks usually carry a done date.
    string taskText(const string& status)
    {
        // The parts below are appended in a fixed order, each with its own chance, so a task can
        // have none of them or many at once.
        string t = string(pick(kVerbs)) + ' ' + words(1 + int(below(5)));
        if (chance(10))
            t += " for " + string(pick(kPeople));
        if (chance(35))
            t += " #" + string(pick(kTags));
        if (chance(10))
            t += " #" + string(pick(kTags));
        if (chance(8))
            t += " #waiting/" + string(pick(kPeople));
        if (chance(3))
            t += " ask @" + string(pick(kPeople));
        if (chance(2))
            t += " with [[People/" + string(pick(kPeople)) + "]]";
        // A hash sign in the middle of a word, as a counterexample to the real tags above.
        if (chance(4))
            t += " a#b not-a-tag";
        if (chance(25))
            t += ' ' + string(pick(kPriorities));
        if (chance(8))
            t += " 🔁 " + string(pick(kRecurrences));
        if (chance(10))
            t += " ➕ " + randomDay();
        if (chance(10))
            t += " 🛫 " + (chance(40) ? nearDay() : randomDay());
        if (chance(12))
            t += " ⏳ " + (chance(40) ? nearDay() : randomDay());
        // One in ten of these due dates follows the emoji without a space, and those come from
        // randomDay() alone. The others have the space and are near --today in 40% of cases.
        if (chance(35))
            t += chance(10) ? " 📅" + randomDay() : " 📅 " + (chance(40) ? nearDay() : randomDay());
        // This draw doesn't depend on the one above, so a task can carry a valid due date and this
        // text after it.
        if (chance(2))
            t += " 📅 2024-02-30"; // not a day: stays text
        if (chance(2))
            t += " 📅 soon";
        // below(400) gives 0 to 399, so the newest done date is --today itself and the oldest 399
        // days before it. One closed task in five stays without a date.
        if ((status == "x" || status == "X") && chance(80))
            t += " ✅ " + todayPlus(-qint64(below(400))); // the 400 days before --today
        if (chance(3))
            t += " #todo";
        return t;
    }

    // Two draws in ten give a tab, two give four spaces and the other six give two spaces.
    string indentUnit()
    {
        switch (below(10)) {
        case 0:
        case 1:
            return "\t";
        case 2:
        case 3:
            return "    ";
        default:
            return "  ";
        }
    }

    // A block of tasks nested up to three levels, with description lines.
    void taskBlock(string& out, int& tasks)
    {
        const int count = 1 + int(below(12));
        // Drawn once for the block, so its nested tasks and description lines share one indent
        // unit and the depths stay consistent.
        const string unit = indentUnit();
        int depth = 0;
        for (int i = 0; i < count; ++i) {
            // The first task stays at depth 0, as there is no task above it to be nested under.
            if (i > 0) {
                const uint64_t r = below(10);
                // Draws 0 to 2 go one level deeper and 3 to 5 go back up. At depth 3 the first
                // test fails, so 0 to 2 also go up; at depth 0, 3 to 5 change nothing.
                if (r < 3 && depth < 3)
                    ++depth;
                else if (r < 6 && depth > 0)
                    depth -= 1 + int(below(uint64_t(depth)));
            }
            string indent;
            for (int d = 0; d < depth; ++d)
                indent += unit;
            const string status = pick(kStatuses);
            const char* bullet = chance(4) ? (chance(50) ? "*" : "+") : "-";
            out += indent + bullet + " [" + status + "] " + taskText(status) + '\n';
            ++tasks;
            // The description lines are indented one unit deeper than their task's bullet, which
            // makes them part of it. Half of them are bullets without a checkbox, and none is
            // added to the task count.
            if (chance(15)) {
                const int lines = 1 + int(below(3));
                for (int l = 0; l < lines; ++l)
                    out += indent + unit + (chance(50) ? "- " : "") + sentence() + '\n';
            }
        }
    }

    // Has to be the first thing in the note, since a "---" block further down is not read as
    // frontmatter. The checkbox under aliases is there to be ignored, so it isn't counted.
    void frontmatter(string& out)
    {
        out += "---\n";
        out += "title: " + words(2) + '\n';
        out += "created: " + randomDay() + '\n';
        out += "tags: [" + string(pick(kTags)) + ", " + pick(kTags) + "]\n";
        if (chance(30))
            out += "aliases:\n  - " + words(2) + "\n  - [ ] not a task in frontmatter\n";
        if (chance(20))
            out += "url: https://example.com/a:b\n";
        out += "---\n";
    }

    // Puts checkbox text into code fences, an HTML comment and indented code, where it isn't a
    // task, plus one checkbox line followed by an inline comment. There is no tasks argument, so
    // nothing written here enters the checkbox_lines total.
    void maskedBlock(string& out)
    {
        switch (below(5)) {
        case 0:
            out += "```markdown\n- [ ] " + taskText(" ") + "\n- [x] sample done line\n```\n";
            break;
        case 1:
            // A tilde fence is closed by tildes, so the backticks in the middle don't end it and
            // the checkbox after them is still code.
            out += "~~~\n- [ ] inside tildes " + words(2) + "\n```\n- [ ] still inside\n~~~\n";
            break;
        case 2:
            out += "<!-- hidden\n- [ ] " + taskText(" ") + "\n-->\n";
            break;
        case 3:
            out += "- [ ] " + words(3) + " <!-- inline comment -->\n";
            break;
        default:
            // The blank line in front matters: in Markdown, indented code can't interrupt a
            // paragraph, so without it the lines could be read as a continuation of the text
            // above.
            out += "\n    - not a bullet in code\n    code line " + words(2) + "\n\n";
            break;
        }
    }

    // Tasks for the benches' smart lists: #work tasks due or scheduled within the coming week, one waiting.
    void projectTasks(string& out, int& tasks)
    {
        out += "## This week\n";
        const int count = 1 + int(below(4));
        for (int i = 0; i < count; ++i) {
            out += "- [ ] " + string(pick(kVerbs)) + ' ' + words(2) + " #work";
            // Each task gets a due date or a scheduled date, not both, from --today to 7 days
            // after it.
            out += chance(50) ? " 📅 " + todayPlus(qint64(below(8))) : " ⏳ " + todayPlus(qint64(below(8)));
            // The second task is the waiting one, so a section that drew a count of 1 has none.
            if (i == 1)
                out += " #waiting/" + string(pick(kPeople));
            out += '\n';
            ++tasks;
        }
        out += '\n';
    }

    // One note's text with "\n" line ends; the caller decides on CRLF and the byte-order mark.
    string note(const string& title, bool daily, int& tasks, bool project = false)
    {
        string out;
        // A daily note skips the draw as well as the frontmatter.
        if (!daily && chance(55))
            frontmatter(out);
        out += "# " + title + "\n\n";
        if (chance(70))
            out += sentence() + ' ' + sentence() + "\n\n";

        // Daily notes get 2 or 3 sections, others 0 to 4. A note with tasks but no sections gets
        // its one block after the loop instead.
        const int sections = daily ? 2 + int(below(2)) : int(below(5));
        const bool hasTasks = daily || chance(70);
        for (int s = 0; s < sections; ++s) {
            out += (chance(75) ? "## " : "### ") + words(2) + '\n';
            if (chance(40))
                out += sentence() + '\n';
            if (hasTasks && chance(80))
                taskBlock(out, tasks);
            if (chance(20)) {
                out += '\n';
                maskedBlock(out);
            }
            if (chance(25))
                out += "- plain bullet " + words(3) + "\n- another " + words(2) + '\n';
            if (chance(10))
                out += "1. first " + words(2) + "\n2. second\n";
            if (chance(10))
                out += "> " + sentence() + '\n';
            if (chance(8))
                out += "| a | b |\n|---|---|\n| " + words(1) + " | " + words(1) + " |\n";
            if (chance(6))
                out += "Call " + string(pick(kPeople)) + " about " + words(2) + " #todo\n";
            out += '\n';
        }
        if (hasTasks && sections == 0)
            taskBlock(out, tasks);
        // Doesn't depend on hasTasks, so a project note has its tasks even when the rest of it has
        // none.
        if (project)
            projectTasks(out, tasks);
        if (chance(20))
            out += sentence() + '\n';
        return out;
    }

private:
    // The C++ standard fixes this engine's output for a given seed, so the sequence is the same
    // with every standard library.
    std::mt19937_64 m_rng;
    QDate m_today;
};

// Creates missing parent folders and replaces an existing file. On failure it returns false with
// the reason in *error, and on success leaves *error as it was.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // The file is opened without QIODevice::Text, so Qt doesn't translate line ends on Windows and
    // the bytes reach the disk as given.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Returns 2, the exit code for wrong arguments, so that main can return the call directly;
// failures while writing exit with 1. An empty message prints the usage text alone.
int usage(const QString& message)
{
    QTextStream err(stderr);
    if (!message.isEmpty())
        err << "zembra-genvault: " << message << '\n';
    err << "usage: zembra-genvault --notes N --seed S [--today YYYY-MM-DD] DIR\n"
           "  Writes N notes into DIR (created; must be empty). The same N, S and day give the same files.\n";
    return 2;
}

bool parseCount(const QString& text, quint64 max, quint64* value)
{
    bool ok = false;
    const quint64 v = text.toULongLong(&ok, 10);
    // toULongLong clears ok for empty, non-numeric or overflowing text but accepts a leading plus,
    // which is refused here. On failure *value is not touched.
    if (!ok || text.startsWith(QLatin1Char('+')) || v > max)
        return false;
    *value = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    // Optional, because 0 is a valid number of notes and a valid seed and must be told apart from
    // an option that wasn't given.
    std::optional<quint64> notes;
    std::optional<quint64> seed;
    QDate today = QDate::currentDate();
    QString dir;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        QString value;
        const bool isOption = arg.startsWith(QLatin1String("--"));
        if (isOption && arg.contains(QLatin1Char('='))) {
            // Splits at the first equals sign, so the value keeps any later ones. With "--notes="
            // the value is empty and parseCount refuses it.
            value = arg.section(QLatin1Char('='), 1);
            arg = arg.section(QLatin1Char('='), 0, 0);
        } else if (arg == QLatin1String("--notes") || arg == QLatin1String("--seed")
            || arg == QLatin1String("--today")) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("%1 needs a value").arg(arg));
            // The next argument is taken as the value even when it looks like an option: "--notes
            // --seed" tries to read "--seed" as the number and stops with that message.
            value = args[++i];
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            QTextStream(stdout) << "usage: zembra-genvault --notes N --seed S [--today YYYY-MM-DD] DIR\n";
            return 0;
        }
        if (arg == QLatin1String("--notes")) {
            quint64 n = 0;
            if (!parseCount(value, 10'000'000, &n))
                return usage(
                    QStringLiteral("--notes must be a whole number from 0 to 10000000, not \"%1\"").arg(value));
            notes = n;
        } else if (arg == QLatin1String("--seed")) {
            quint64 s = 0;
            if (!parseCount(value, std::numeric_limits<quint64>::max(), &s))
                return usage(QStringLiteral("--seed must be a non-negative whole number, not \"%1\"").arg(value));
            seed = s;
        } else if (arg == QLatin1String("--today")) {
            today = QDate::fromString(value, Qt::ISODate);
            // The length check refuses longer texts that begin with a valid day, such as a day
            // followed by a time.
            if (!today.isValid() || value.size() != 10)
                return usage(QStringLiteral("--today must be a day written YYYY-MM-DD, not \"%1\"").arg(value));
        } else if (isOption) {
            return usage(QStringLiteral("unknown option %1").arg(arg));
        } else if (!dir.isEmpty()) {
            return usage(QStringLiteral("only one folder may be given (got \"%1\" and \"%2\")").arg(dir, arg));
        } else {
            // An argument with a single dash, other than -h, also arrives here and is taken as the
            // folder.
            dir = arg;
        }
    }
    if (!notes)
        return usage(QStringLiteral("--notes is required"));
    if (!seed)
        return usage(QStringLiteral("--seed is required"));
    if (dir.isEmpty())
        return usage(QStringLiteral("the folder to write is required"));

    const QFileInfo dirInfo(dir);
    if (dirInfo.exists() && !dirInfo.isDir())
        return usage(QStringLiteral("%1 exists and is not a folder").arg(dir));
    // Hidden and system entries count too, so a folder holding just a leftover .obsidian is
    // refused. NoDotAndDotDot is needed because "." and ".." would otherwise make every folder
    // look filled.
    if (dirInfo.exists() && !QDir(dir).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return usage(
            QStringLiteral("%1 is not empty; give a new or empty folder so the result is reproducible").arg(dir));
    if (!QDir().mkpath(dir))
        return usage(QStringLiteral("cannot create %1").arg(dir));
    const QString root = QDir(dir).absolutePath();

    // From here the order of draws is fixed: first the folders, then the notes one after another.
    Generator gen(*seed, today);
    QString error;
    qint64 totalBytes = 0;
    qint64 totalTasks = 0;

    // Obsidian's own folder, with a daily-notes setting and a note that must never be read as part of the vault.
    const QByteArray dailySettings = "{\n  \"folder\": \"Daily\",\n  \"format\": \"YYYY-MM-DD\"\n}\n";
    // Stops at the first file that fails, so error describes that one. These files are not part of
    // the printed note and byte totals.
    if (!writeFile(root + QStringLiteral("/.obsidian/daily-notes.json"), dailySettings, &error)
        || !writeFile(root + QStringLiteral("/.obsidian/app.json"), "{}\n", &error)
        || !writeFile(root + QStringLiteral("/.obsidian/plugins/sample/README.md"), "- [ ] a task in a hidden folder\n",
            &error)) {
        QTextStream(stderr) << "zembra-genvault: " << error << '\n';
        return 1;
    }

    // A fixed set of nested folders, up to four levels deep.
    std::vector<string> folders { "" };
    // One more folder for every 40 notes: 1000 notes give 3 + 25 = 28, besides the empty entry
    // that stands for the vault's root. The extra draws also shift the notes' randomness, so a
    // vault of 40 notes isn't the one of 39 with a note added.
    const uint64_t folderCount = 3 + *notes / 40;
    for (uint64_t f = 0; f < folderCount; ++f) {
        // A top folder and 0 to 3 subfolders. The same path can come up twice, which makes it
        // likelier to be chosen. Nothing is created on disk until a note is written there.
        string path = gen.pick(kTopFolders);
        const int depth = int(gen.below(4));
        for (int d = 0; d < depth; ++d)
            path += string("/") + gen.pick(kSubFolders);
        folders.push_back(path);
    }

    std::set<string> usedPaths;
    const uint64_t dailyEvery = 6; // about one note in six is a daily note, the last of them today's
    // Rounds up, to match the notes with i = 0, 6, 12 and so on. For 1000 notes it is 1005 / 6 =
    // 167, so the titles run from 166 days before --today up to --today without a gap.
    const qint64 dailyCount = qint64((*notes + dailyEvery - 1) / dailyEvery);
    qint64 dailyIndex = 0;
    const uint64_t projectEvery = 25;
    for (uint64_t i = 0; i < *notes; ++i) {
        const bool daily = i % dailyEvery == 0;
        // Daily notes come first when both rules match: i = 1, 26, 51, 76 and 101 are project
        // notes, but 126 is divisible by 6 and becomes a daily note.
        const bool project = !daily && i % projectEvery == 1;
        string relative;
        string title;
        if (daily) {
            title = gen.todayPlus(++dailyIndex - dailyCount);
            relative = "Daily/" + title + ".md";
        } else if (project) {
            // The note's number makes the title unique, so this branch needs no look into
            // usedPaths.
            title = gen.words(2) + ' ' + std::to_string(i);
            title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
            relative = "Projects/Work/" + title + ".md";
        } else {
            title = gen.words(1 + int(gen.below(3)));
            title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
            const string& folder = folders[gen.below(folders.size())];
            relative = (folder.empty() ? "" : folder + "/") + title + ".md";
            // Random titles repeat, and without this a later note would overwrite an earlier one
            // and leave fewer files than asked for. No word in kWords has a digit, so the title
            // with i added can't clash again.
            if (usedPaths.count(relative)) {
                title += ' ' + std::to_string(i);
                relative = (folder.empty() ? "" : folder + "/") + title + ".md";
            }
        }
        usedPaths.insert(relative);

        int tasks = 0;
        string text = gen.note(title, daily, tasks, project);
        totalTasks += tasks;
        if (gen.chance(6)) { // Windows line ends
            string crlf;
            crlf.reserve(text.size() + text.size() / 20);
            for (char c : text) {
                // note() ends its lines with "\n" alone, so putting "\r" before each one can't
                // double it.
                if (c == '\n')
                    crlf += '\r';
                crlf += c;
            }
            text.swap(crlf);
        }
        // Comes after the line-end conversion and inserts at position 0, as a byte-order mark
        // counts only at the very start of a file.
        if (gen.chance(4))
            text.insert(0, "\xEF\xBB\xBF");
        const QByteArray bytes = QByteArray::fromStdString(text);
        // Counted after the line ends and the byte-order mark are in, so the total is the size on
        // disk.
        totalBytes += bytes.size();
        // The files written so far stay in the folder, so a new run into it is refused until it is
        // emptied.
        if (!writeFile(root + QLatin1Char('/') + QString::fromStdString(relative), bytes, &error)) {
            QTextStream(stderr) << "zembra-genvault: " << error << '\n';
            return 1;
        }
    }

    // A non-note file and a note in the trash folder, as real vaults have.
    if (!writeFile(root + QStringLiteral("/Resources/diagram.canvas"), "{\"nodes\":[]}\n", &error)
        || !writeFile(root + QStringLiteral("/.trash/Deleted.md"), "- [ ] deleted task\n", &error)) {
        QTextStream(stderr) << "zembra-genvault: " << error << '\n';
        return 1;
    }

    QTextStream(stdout) << "notes=" << *notes << " checkbox_lines=" << totalTasks << " bytes=" << totalBytes
                        << " dir=" << root << '\n';
    return 0;
}
