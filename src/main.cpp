// zembra: the window app. The composition root is WindowApp (src/app), which tests also run in-process.
#include "app/MainWindowView.h"
#include "app/WindowApp.h"
#include "telemetry/UsageEvents.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zembra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zembra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zembra"));
    zembra::bootstrapTelemetry(zembra::TelemetryRole::WindowApp);

    zembra::WindowApp windowApp;
    windowApp.mainWindow();
    return QApplication::exec();
}
