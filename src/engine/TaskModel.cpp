#include "engine/TaskModel.h"

#include <QHash>
#include <QHashFunctions>
#include <QRandomGenerator>

namespace zembra {

TaskStatus TaskStatus::fromMarker(const QString& c)
{
    if (c.size() == 1) {
        switch (c.front().unicode()) {
        case u' ':
            return open();
        case u'x':
        case u'X':
            return done();
        case u'/':
            return inProgress();
        case u'-':
            return cancelled();
        case u'>':
            return forwarded();
        case u'<':
            return scheduled();
        case u'?':
            return question();
        case u'!':
            return important();
        default:
            break;
        }
    }
    return custom(c);
}

QString TaskStatus::marker() const
{
    switch (m_kind) {
    case Open:
        return QStringLiteral(" ");
    case Done:
        return QStringLiteral("x");
    case InProgress:
        return QStringLiteral("/");
    case Cancelled:
        return QStringLiteral("-");
    case Forwarded:
        return QStringLiteral(">");
    case Scheduled:
        return QStringLiteral("<");
    case Question:
        return QStringLiteral("?");
    case Important:
        return QStringLiteral("!");
    case Custom:
        return m_custom;
    }
    return QStringLiteral(" ");
}

size_t qHash(const TaskStatus& status, size_t seed) noexcept
{
    return qHashMulti(seed, int(status.kind()), status.kind() == TaskStatus::Custom ? status.customCharacter() : QString());
}

std::optional<Priority> priorityFromRaw(int raw)
{
    if (raw < 1 || raw > 5)
        return std::nullopt;
    return Priority(raw);
}

QString priorityEmoji(Priority p)
{
    switch (p) {
    case Priority::Lowest:
        return QStringLiteral("⏬");
    case Priority::Low:
        return QStringLiteral("🔽");
    case Priority::Medium:
        return QStringLiteral("🔼");
    case Priority::High:
        return QStringLiteral("⏫");
    case Priority::Highest:
        return QStringLiteral("🔺");
    }
    return {};
}

size_t qHash(const TaskRef& ref, size_t seed) noexcept
{
    return qHashMulti(seed, ref.fileURL, ref.lineIndex);
}

namespace {
    // Seeded once per process, so ids never survive a relaunch by accident.
    size_t processSeed()
    {
        static const size_t seed = size_t(QRandomGenerator::system()->generate64());
        return seed;
    }
}

QString TaskItem::id() const
{
    const quint64 h = quint64(::qHash(rawText, processSeed()));
    return sourceFile.toString(QUrl::FullyEncoded) + QLatin1Char('#') + QString::number(lineIndex)
        + QLatin1Char('#') + QString::number(h);
}

size_t qHash(const TaskItem& task, size_t seed) noexcept
{
    // Covers the identifying fields; equal tasks hash alike because equality covers these and more.
    return qHashMulti(seed, task.sourceFile, task.lineIndex, task.rawText, task.text, task.lineCount,
        task.indentLevel, task.status);
}

} // namespace zembra
