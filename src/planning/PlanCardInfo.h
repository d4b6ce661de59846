#pragma once

#include "engine/TaskModel.h"

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

namespace zembra {

// What a review card shows under its task, and the day words of the cards and the date panel.
namespace PlanCardInfo {

struct Chip {
    QString symbol; // the icon drawn before the text
    QString text;
    bool isLate = false; // drawn in the late colour
    friend bool operator==(const Chip&, const Chip&) = default;
};

// The short label of a day (weekday, day and month as the locale writes them); the views pass the app's date
// formatter.
using DayLabel = std::function<QString(const QDate&)>;

// "today", "tomorrow", "yesterday", else the day's short label.
QString relativeDay(const QDate& date, const QDate& today, const DayLabel& dayLabel);
// "Lowest" ... "Highest".
QString priorityName(Priority priority);
// The priority, scheduled day, due day and recurrence of the task as chips, in that order; past days are late.
QList<Chip> chips(const TaskItem& task, const QDate& today, const DayLabel& dayLabel);

} // namespace PlanCardInfo

// The fixed texts around a review.
namespace PlanTodayTexts {

// "1 of 12": the card's position in the review.
QString cardCounter(int index, int count);
// The button in the Overdue heading shows the title's words without its count.
QString buttonLabel(const QString& title);
inline const QString buttonTooltip = QStringLiteral("Decide what to do with tasks that slipped from earlier days");
// The morning banner: a greeting, then the sentence about the slipped tasks.
inline const QString bannerGreeting = QStringLiteral("Good morning. ");
QString bannerMessage(int lateCount);
// The summary's verdict on the day: the Today count, whether that is doable, and how many cards were planned.
QString verdict(int todayCount, int reviewedCount);

} // namespace PlanTodayTexts

} // namespace zembra
