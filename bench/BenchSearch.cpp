// zembra-bench search
//
// Times the list search on texts as long as a caller can send, and prints one line:
//   chars= equal_ms= near_miss_ms= accented_ms= tag_ms= search_ms=
// each ms the median of 3 runs of ListReader::filterTasks over a note of one task of `chars` characters and one
// short task:
//   equal_ms      a query as long as the task's text that matches it, in another case
//   near_miss_ms  a query of half that length that matches everywhere but at its first character
//   accented_ms   the same near miss in accented letters, so text and query are lowercased in full
//   tag_ms        the near miss against a tag of that length
//   search_ms     the slowest of the four

#include "BenchCommon.h"

#include "engine/TaskParser.h"
#include "state/ListReader.h"

#include <QTextStream>
#include <QUrl>

namespace zembra::bench {

namespace {

constexpr qsizetype kChars = 131000;

double timeSearch(const QString& taskText, const QString& query, qsizetype expected, bool& ok)
{
    const QUrl note = QUrl::fromLocalFile(QStringLiteral("/bench/search.md"));
    const TaskRows rows = TaskRows::ofNote(
        TaskParser::parseBlock(QStringLiteral("- [ ] ") + taskText + QStringLiteral("\n- [ ] x\n"), note));
    QList<double> runs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const qsizetype found = ListReader::filterTasks(rows, query, std::nullopt).size();
        runs.append(elapsedMs(timer));
        ok = ok && found == expected;
    }
    return median(runs);
}

} // namespace

int benchSearch(const QStringList& args)
{
    if (!args.isEmpty()) {
        QTextStream(stderr) << "usage: zembra-bench search\n";
        return 2;
    }
    bool ok = true;
    const QString plain(kChars, u'a');
    const QString nearMiss = QStringLiteral("b") + plain.first(kChars / 2);
    const QString accented(kChars, QChar(0xE9));
    const QString accentedMiss = QStringLiteral("x") + QString(kChars / 2, QChar(0xC9));
    const double equal = timeSearch(plain, QString(kChars, u'A'), 1, ok);
    const double miss = timeSearch(plain, nearMiss, 0, ok);
    const double wide = timeSearch(accented, accentedMiss, 0, ok);
    const double tag = timeSearch(QStringLiteral("t #") + plain.first(kChars - 3), nearMiss, 0, ok);
    if (!ok) {
        QTextStream(stderr) << "zembra-bench search: a search found the wrong tasks\n";
        return 1;
    }
    QTextStream(stdout) << "chars=" << kChars << " equal_ms=" << QString::number(equal, 'f', 2)
                        << " near_miss_ms=" << QString::number(miss, 'f', 2)
                        << " accented_ms=" << QString::number(wide, 'f', 2)
                        << " tag_ms=" << QString::number(tag, 'f', 2)
                        << " search_ms=" << QString::number(std::max({ equal, miss, wide, tag }), 'f', 2) << "\n";
    return 0;
}

} // namespace zembra::bench
