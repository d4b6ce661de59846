#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zembra"));
    QTextStream(stdout) << "Zembra: the window app is not built yet.\n";
    return 0;
}
