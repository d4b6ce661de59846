/*
 * Checks, row by row, how free text becomes task text: cleaning text handed over by a service,
 * expanding typed shortcuts, and joining a quick-add draft with a separately chosen due date and
 * priority. The quick-add rows also depend on shortcut expansion, so a change there can fail both
 * tests. Date words are resolved against the fixed kToday, which keeps the expected dates
 * independent of the clock.
 */
#include "engine/CaptureText.h"

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Friday 3 May 2024.
const QDate kToday(2024, 5, 3);

// A list marker goes only when a space follows it or it is the whole text, and a checkbox only
// when it is blank, x or X. Nothing left means nullopt, not an empty title.
TEST(CaptureText, TaskTitleFromServiceText)
{
    // 100 over the 500-character limit, so the row fails if the cut is lost.
    const QString longText = QString(600, u'a');
    const std::pair<QString, std::optional<QString>> rows[] = {
        { QStringLiteral("  Call\tthe\n\nbank  "), QStringLiteral("Call the bank") },
        { QStringLiteral("- [ ] Buy milk"), QStringLiteral("Buy milk") },
        { QStringLiteral("* [x] Done thing"), QStringLiteral("Done thing") },
        { QStringLiteral("+ plain"), QStringLiteral("plain") },
        { QStringLiteral("12) numbered"), QStringLiteral("numbered") },
        { QStringLiteral("3. [X] numbered box"), QStringLiteral("numbered box") },
        { QStringLiteral("- [/] other status stays"), QStringLiteral("[/] other status stays") },
        { QStringLiteral("-dash word"), QStringLiteral("-dash word") },
        { QStringLiteral("-"), std::nullopt },
        { QStringLiteral("- [ ]"), std::nullopt },
        { QStringLiteral(" \u00a0\u2003\u3000 "), std::nullopt },
        { QStringLiteral("a\u2028b\u0085c\u00a0d"), QStringLiteral("a b c d") },
        { longText, QString(500, u'a') },
        // 500 characters are grapheme clusters: a flag is one.
        { QString(499, u'a') + QStringLiteral("🇩🇪🇩🇪"), QString(499, u'a') + QStringLiteral("🇩🇪") },
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(taskTitleFromServiceText(in), out) << qPrintable(in);
}

// Shortcuts match whole words in either case, so !highway is not read as !high. Since kToday is a
// Friday, "fri" means a week later, 2024-05-10, and an unknown date word stays as typed.
TEST(CaptureText, ExpandInlineShortcuts)
{
    const std::pair<QString, QString> rows[] = {
        { QStringLiteral("Call the bank !H"), QStringLiteral("Call the bank ⏫") },
        { QStringLiteral("Pay rent !highest 📅 fri"), QStringLiteral("Pay rent 🔺 📅 2024-05-10") },
        { QStringLiteral("Check !highway"), QStringLiteral("Check !highway") },
        { QStringLiteral("a !ll b !l c"), QStringLiteral("a ⏬ b 🔽 c") },
        { QStringLiteral("!lowest !low !LOW"), QStringLiteral("⏬ 🔽 🔽") },
        { QStringLiteral("!hh !high !med !medium !m"), QStringLiteral("🔺 ⏫ 🔼 🔼 🔼") },
        { QStringLiteral("go ⏳ tomorrow 🛫 today"), QStringLiteral("go ⏳ 2024-05-04 🛫 2024-05-03") },
        { QStringLiteral("📅 someday"), QStringLiteral("📅 someday") },
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(expandInlineShortcuts(in, kToday), out) << qPrintable(in);
    // The rows above use eleven different spellings, so a shortcut added to the table fails here
    // until this count, and ideally a row, is updated.
    EXPECT_EQ(priorityShortcuts().size(), 11);
}

// What the draft says comes first: a date in it beats the chosen one, and a priority is not
// repeated if the same sign is there, though a different one is still appended. Priority is added
// before the date, and a blank draft gives nullopt whatever was chosen.
TEST(CaptureText, QuickAddTaskText)
{
    struct Row {
        QString draft;
        std::optional<QDate> due;
        std::optional<Priority> priority;
        std::optional<QString> text;
    };
    const QDate tomorrow = kToday.addDays(1);
    const Row rows[] = {
        { QStringLiteral("  Ship \t"), std::nullopt, std::nullopt, QStringLiteral("Ship") },
        { QStringLiteral(" \t "), tomorrow, Priority::High, std::nullopt },
        { QStringLiteral("Plan ⏫"), std::nullopt, Priority::High, QStringLiteral("Plan ⏫") },
        { QStringLiteral("Plan !hh"), std::nullopt, Priority::High, QStringLiteral("Plan 🔺 ⏫") },
        { QStringLiteral("Ship 📅 today"), tomorrow, std::nullopt, QStringLiteral("Ship 📅 2024-05-03") },
        { QStringLiteral("Ship"), tomorrow, std::nullopt, QStringLiteral("Ship 📅 2024-05-04") },
        { QStringLiteral("Ship"), tomorrow, Priority::Low, QStringLiteral("Ship 🔽 📅 2024-05-04") },
        // Only spaces and tabs are trimmed: a line break stays for the note writer to turn into a space.
        { QStringLiteral("a\n"), std::nullopt, std::nullopt, QStringLiteral("a\n") },
    };
    for (const Row& row : rows)
        EXPECT_EQ(quickAddTaskText(row.draft, row.due, row.priority, kToday), row.text) << qPrintable(row.draft);
}

} // namespace
