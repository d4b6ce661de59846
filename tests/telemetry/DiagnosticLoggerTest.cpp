/*
 * Checks the message type, category and exact text that the logger hands to Qt. A message handler
 * swapped in around each log call stores what arrives in a global list, which is compared with the
 * expected row. The last part turns a level off through the category's filter rules and expects no
 * message.
 */
#include "telemetry/DiagnosticLogger.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

struct Captured {
    QtMsgType type;
    QString category;
    QString text;
};
// A Qt message handler is a plain function pointer and cannot carry state, so the results go
// through a global.
QList<Captured> g_captured;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_captured << Captured { type, QString::fromLatin1(context.category), message };
}

} // namespace

// Each level lands at its message type in "zembra.diagnostics" as "[context] message", unredacted.
TEST(DiagnosticLogger, WritesTaggedLinesAtTheirLevels)
{
    // The Debug and Info rows need both types enabled; a disabled one would not reach the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("zembra.diagnostics.debug=true\nzembra.diagnostics.info=true"));
    // Warning arrives as QtCriticalMsg, the same type as Error. The quoted row shows that
    // quotation marks are not escaped, and an empty context still gives its brackets.
    const struct {
        DiagnosticLogger::Level level;
        QString context;
        QString message;
        QtMsgType type;
        QString text;
    } rows[] = {
        { DiagnosticLogger::Level::Debug, QStringLiteral("SandboxAccessManager"), QStringLiteral("started"), QtDebugMsg,
            QStringLiteral("[SandboxAccessManager] started") },
        { DiagnosticLogger::Level::Info, QStringLiteral("SandboxAccessManager"), QStringLiteral("long-lived"),
            QtInfoMsg, QStringLiteral("[SandboxAccessManager] long-lived") },
        { DiagnosticLogger::Level::Warning, QStringLiteral("SandboxAccessManager"),
            QStringLiteral("No bookmark for /home/alice/Vault"), QtCriticalMsg,
            QStringLiteral("[SandboxAccessManager] No bookmark for /home/alice/Vault") },
        { DiagnosticLogger::Level::Error, QStringLiteral("X"), QStringLiteral("failed \"quoted\""), QtCriticalMsg,
            QStringLiteral("[X] failed \"quoted\"") },
        { DiagnosticLogger::Level::Error, QString(), QStringLiteral("no context"), QtCriticalMsg,
            QStringLiteral("[] no context") },
    };
    for (const auto& row : rows) {
        g_captured.clear();
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        DiagnosticLogger::shared().log(row.context, row.level, row.message);
        // The old handler goes back before the checks, because a failed ASSERT returns at once and
        // would leave capture installed.
        qInstallMessageHandler(previous);
        ASSERT_EQ(g_captured.size(), 1) << row.text.toStdString();
        EXPECT_EQ(g_captured.at(0).type, row.type) << row.text.toStdString();
        EXPECT_EQ(g_captured.at(0).category, QStringLiteral("zembra.diagnostics"));
        EXPECT_EQ(g_captured.at(0).text, row.text);
    }

    // A level the log has switched off writes nothing.
    QLoggingCategory::setFilterRules(QStringLiteral("zembra.diagnostics.debug=false"));
    g_captured.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    DiagnosticLogger::shared().log(QStringLiteral("C"), DiagnosticLogger::Level::Debug, QStringLiteral("hidden"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_captured.isEmpty());
    // Filter rules apply to the whole process, so the test's own rule must not stay.
    QLoggingCategory::setFilterRules(QString());
}
