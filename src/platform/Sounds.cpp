#include "platform/Sounds.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcSounds, "zembra.Sounds")

namespace zembra {

QString Sounds::themeName(Event event)
{
    switch (event) {
    case Event::Complete:
        return QStringLiteral("complete");
    }
    return {};
}

CanberraSounds::CanberraSounds(QString program)
    : m_program(std::move(program))
{
}

QStringList CanberraSounds::arguments(Event event)
{
    return { QStringLiteral("--id=") + themeName(event) };
}

void CanberraSounds::play(Event event)
{
    if (!m_path) {
        m_path = QStandardPaths::findExecutable(m_program);
        if (m_path->isEmpty())
            qCInfo(lcSounds) << "no sound player found; sounds stay silent";
    }
    if (m_path->isEmpty())
        return;
    // Detached: the player outlives nothing of ours and is never waited for. A failed start stays silent.
    QProcess::startDetached(*m_path, arguments(event));
}

} // namespace zembra
