// zembra_man_page FILE: writes the manual page zembra(1) to FILE, from the entries `zembra --help` prints.
#include "cli/ProgramHelp.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: zembra_man_page FILE\n", stderr);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(zembra::manPage().toUtf8()) < 0
        || !file.flush()) {
        std::fprintf(stderr, "zembra_man_page: cannot write %s: %s\n", argv[1], qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
