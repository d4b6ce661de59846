#pragma once

#include "engine/TaskModel.h"
#include "engine/Vault.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <functional>
#include <optional>

namespace zembra {

// The rules of the quick-add form, apart from its widgets.

// The due chip's quick picks: today, and one and seven calendar days later (never a count of seconds, which a
// daylight-saving change would throw off by a day).
enum class DueChoice { Today, Tomorrow, NextWeek };
QDate dueDay(DueChoice choice, const QDate& today);

// "Due date" with no day picked, else "Due " and the abbreviated month and day in the locale ("Due May 10").
QString dueChipTitle(const std::optional<QDate>& due, const QLocale& locale = QLocale());
// "Priority" with none picked, else the priority's name.
QString priorityChipTitle(const std::optional<Priority>& priority);
// The header's subtitle: the vault's name and " · today"; empty with no vault.
QString quickAddSubtitle(const std::optional<Vault>& vault);
// The line the form shows while no vault is selected.
QString quickAddNoVaultText();

// "Add" (and Return) act only on a draft that holds more than spaces and tabs, with a vault selected.
bool quickAddCanAdd(const QString& draft, bool hasVault);

// What the form holds between adds.
struct QuickAddDraft {
    QString text;
    std::optional<QDate> due;
    std::optional<Priority> priority;
    friend bool operator==(const QuickAddDraft&, const QuickAddDraft&) = default;
};

enum class QuickAddOutcome {
    Blank, // nothing but spaces and tabs: nothing happens
    NoVault, // no vault selected: the text stays
    NotHandedOver, // the app found no note to put it in: the text stays
    Writing, // an earlier add is still being written: nothing happens
    Added, // handed to a note
};

// Composes the task text (shortcuts expanded, then the picked priority and due day) and hands it over; only
// when it was handed to a note is the draft reset.
QuickAddOutcome submitQuickAdd(QuickAddDraft& draft, bool hasVault, const QDate& today,
    const std::function<bool(const QString& taskText)>& handOver);

} // namespace zembra
