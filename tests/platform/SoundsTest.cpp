/*
 * Checks the sound player from outside, by what its child process receives and by what gets
 * logged. One test puts a shell script in the player's place and reads back the arguments it
 * recorded; the other names a program that does not exist and counts log lines.
 */
#include "platform/Sounds.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace zembra {
namespace {

// A global because a Qt message handler is a plain function and cannot capture a local.
int g_soundLogLines = 0;

void countSoundLines(QtMsgType, const QMessageLogContext& context, const QString&)
{
    if (context.category && QByteArray(context.category) == "zembra.Sounds")
        ++g_soundLogLines;
}

TEST(Sounds, PlaysTheCompleteEventThroughThePlayerWithFixedArguments)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("player"));
    const QString out = dir.filePath(QStringLiteral("args"));
    {
        // The scope closes the script before it is started; Linux refuses to execute a file still
        // open for writing.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes to a .tmp name and renames, so once the polled file exists its content is
        // complete.
        file.write(
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(out).toUtf8());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    CanberraSounds sounds(script);
    sounds.play(Sounds::Event::Complete);
    // The player runs detached: poll for its record, at most 10 s.
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(10);
    QFile record(out);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(record.readAll()), QStringLiteral("--id=complete\n"));
}

TEST(Sounds, AMissingPlayerIsSilentAndLoggedOnce)
{
    g_soundLogLines = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countSoundLines);
    CanberraSounds sounds(QStringLiteral("zembra-no-such-sound-player"));
    for (int i = 0; i < 3; ++i)
        sounds.play(Sounds::Event::Complete);
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_soundLogLines, 1);
}

} // namespace
} // namespace zembra
