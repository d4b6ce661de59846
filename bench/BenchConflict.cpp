#include "BenchCommon.h"

#include <QTextStream>

namespace zembra::bench {

int benchConflict(const QStringList&)
{
    QTextStream(stderr) << "zembra-bench: this measurement is not available in this build\n";
    return 2;
}

} // namespace zembra::bench
