/*
 * Stateless helpers turn the quick-add draft into chip titles, a subtitle and a submit outcome;
 * submitQuickAdd passes the text on only after the blank and vault checks succeed.
 */
#include "app/QuickAddRules.h"

#include "engine/CaptureText.h"
#include "platform/DateFormat.h"
#include "platform/Text.h"

namespace zembra {

QDate dueDay(DueChoice choice, const QDate& today)
{
    switch (choice) {
    case DueChoice::Today:
        return today;
    case DueChoice::Tomorrow:
        return today.addDays(1);
    case DueChoice::NextWeek:
        return today.addDays(7);
    }
    // Reached only by a value outside the enumerators, which then counts as today.
    return today;
}

QString dueChipTitle(const std::optional<QDate>& due, const QLocale& locale)
{
    if (!due)
        return QStringLiteral("Due date");
    return QStringLiteral("Due ") + DateFormat::monthDay(*due, locale);
}

QString priorityChipTitle(const std::optional<Priority>& priority)
{
    return priority ? priorityName(*priority) : QStringLiteral("Priority");
}

QString quickAddSubtitle(const std::optional<Vault>& vault)
{
    return vault ? vault->name + QStringLiteral(" · today") : QString();
}

QString quickAddNoVaultText()
{
    return QStringLiteral("No vault selected. Choose one in the main window.");
}

bool quickAddCanAdd(const QString& draft, bool hasVault)
{
    return hasVault && !text::trimmedSpacesAndTabs(draft).isEmpty();
}

QuickAddOutcome submitQuickAdd(QuickAddDraft& draft, bool hasVault, const QDate& today,
    const std::function<bool(const QString& taskText)>& handOver)
{
    const std::optional<QString> task = quickAddTaskText(draft.text, draft.due, draft.priority, today);
    if (!task)
        return QuickAddOutcome::Blank;
    // Tested after the text, so a blank draft with no vault gives Blank, not NoVault.
    if (!hasVault)
        return QuickAddOutcome::NoVault;
    // An empty function counts as a refused hand-over; calling it would throw.
    if (!handOver || !handOver(*task))
        return QuickAddOutcome::NotHandedOver;
    // The picked day and priority go with the text, so the next task starts with neither.
    draft = QuickAddDraft {};
    return QuickAddOutcome::Added;
}

} // namespace zembra
