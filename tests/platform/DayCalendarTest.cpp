#include "platform/DayCalendar.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace zembra {
namespace {

TEST(DayCalendar, DayOfAnInstantDependsOnTheZone)
{
    const QDateTime instant(QDate(2024, 3, 30), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(DayCalendar(QTimeZone("Europe/Berlin"), Qt::Monday).dayOf(instant), QDate(2024, 3, 31));
    EXPECT_EQ(DayCalendar(QTimeZone("America/New_York"), Qt::Sunday).dayOf(instant), QDate(2024, 3, 30));
}

TEST(DayCalendar, StartOfADayThatBeginsInADaylightSavingGap)
{
    // Sao Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018: that day began at 01:00 local.
    const DayCalendar calendar(QTimeZone("America/Sao_Paulo"), Qt::Sunday);
    const QDateTime start = calendar.startOfDay(QDate(2018, 11, 4));
    EXPECT_EQ(start.date(), QDate(2018, 11, 4));
    EXPECT_EQ(start.time(), QTime(1, 0));
    // Counting days across it is still one step per day.
    EXPECT_EQ(DayCalendar::daysBetween(QDate(2018, 11, 3), QDate(2018, 11, 5)), 2);
}

struct WeekdayCase {
    QDate day;
    Qt::DayOfWeek weekday;
    QDate expected;
};

TEST(DayCalendar, NextWeekdayIsOneToSevenDaysLater)
{
    const QList<WeekdayCase> cases {
        { QDate(2024, 5, 6), Qt::Monday, QDate(2024, 5, 13) }, // a Monday: the next one
        { QDate(2024, 5, 5), Qt::Monday, QDate(2024, 5, 6) }, // a Sunday: the next day
        { QDate(2024, 5, 3), Qt::Monday, QDate(2024, 5, 6) },
        { QDate(2024, 12, 31), Qt::Wednesday, QDate(2025, 1, 1) },
    };
    for (const WeekdayCase& c : cases)
        EXPECT_EQ(DayCalendar::nextWeekday(c.day, c.weekday), c.expected) << c.day.toString(Qt::ISODate).toStdString();
}

TEST(DayCalendar, StartOfWeekFollowsTheFirstWeekday)
{
    const QDate sunday(2024, 5, 5);
    EXPECT_EQ(DayCalendar(QTimeZone("Europe/Berlin"), Qt::Monday).startOfWeek(sunday), QDate(2024, 4, 29));
    EXPECT_EQ(DayCalendar(QTimeZone("America/New_York"), Qt::Sunday).startOfWeek(sunday), sunday);
}

} // namespace
} // namespace zembra
