/*
 * Builds a throwaway vault of Markdown notes whose completion dates are counted back from a given
 * day, scans it into an app state of its own and sets the caught-up card or the recap view on top.
 * notes() makes the text, the scene's constructor writes it to a temporary folder, and open()
 * scans it, which has to happen before a view is built over the state. The scene owns folder,
 * state and widget together. A null result comes with its reason in `problem`.
 */
#include "RenderInsights.h"

#include "RenderAppState.h"

#include "app/style/Components.h"
#include "app/style/StyleState.h"
#include "engine/TaskLine.h"
#include "planning/ui/AllCaughtUpView.h"
#include "planning/ui/RecapView.h"
#include "platform/FileUrl.h"
#include "state/AppState.h"
#include "views/ListHeader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace zembra {

namespace {

// Spread has one task due three days ago and done today; SpreadOnTime leaves out that due date;
// Nothing has no `[x]` line at all.
enum class Done { Spread, SpreadOnTime, Nothing };

// Notes whose ✅ dates fill the year before `today`: a few tasks on most days, three of them today.
QList<std::pair<QString, QString>> notes(const QDate& today, Done done)
{
    // Offsets are in days from `today`; negative ones lie in the past.
    const auto d = [&](int days) { return taskDateText(today.addDays(days)); };
    if (done == Done::Nothing)
        return { { QStringLiteral("Inbox.md"),
            QStringLiteral("- [ ] Call the plumber\n- [-] Old idea ✅ %1\n").arg(d(0)) } };
    const QStringList files { QStringLiteral("Projects/Launch plan.md"), QStringLiteral("Areas/Home.md"),
        QStringLiteral("Reading list.md") };
    QStringList texts(files.size());
    texts[0] = done == Done::Spread
        ? QStringLiteral("- [x] Call the bank about the <b>card</b> 📅 %1 ✅ %2\n").arg(d(-3), d(0))
        : QStringLiteral("- [x] Call the bank about the <b>card</b> ✅ %1\n").arg(d(0));
    texts[0] += QStringLiteral("- [x] Send the invoice ✅ %1\n- [ ] Draft the announcement\n").arg(d(0));
    texts[1] = QStringLiteral("- [x] Water the plants ✅ %1\n").arg(d(0));
    // The count per day looks random but is fixed: k = 1 gives 37 % 11 = 4 tasks, k = 2 gives 8 %
    // 5 = 3, k = 11 gives none. It repeats every 11 days, and 400 days reach past the start of the
    // longest span, a year.
    for (int k = 1; k <= 400; ++k) {
        const int count = ((k * 37) % 11) % 5;
        for (int n = 0; n < count; ++n) {
            const int file = (k + n) % 3;
            texts[file] += QStringLiteral("- [x] Task %1.%2 ✅ %3\n").arg(k).arg(n).arg(d(-k));
        }
    }
    QList<std::pair<QString, QString>> out;
    for (int i = 0; i < files.size(); ++i)
        out.append({ files[i], texts[i] });
    return out;
}

class InsightsScene : public RenderScene {
public:
    // The base starts without a widget, because the views need the scanned state first.
    InsightsScene(const QDate& today, Done done)
        : RenderScene(nullptr)
        , m_app(today)
    {
        const QString root = m_vaultDir.path();
        for (const auto& [file, text] : notes(today, done)) {
            const QString path = root + u'/' + file;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(text.toUtf8());
        }
        m_vault = Vault { QStringLiteral("render-insights"), QStringLiteral("Insights"), fileUrl(root) };
    }
    // m_widget lives in the base class, which is destroyed after this class's members; without the
    // reset the view would outlive the state it was built over.
    ~InsightsScene() override { m_widget.reset(); }

    bool open() { return m_app.selectAndScan(m_vault); }
    AppState& state() { return m_app.state(); }
    void setWidget(QWidget* widget) { m_widget.reset(widget); }

private:
    // Declared first and so removed last, after the app state that scanned it.
    QTemporaryDir m_vaultDir;
    RenderAppState m_app;
    Vault m_vault;
};

} // namespace

QStringList insightStates()
{
    return { QStringLiteral("caughtup-late"), QStringLiteral("caughtup"), QStringLiteral("recap-week"),
        QStringLiteral("recap-month"), QStringLiteral("recap-year"), QStringLiteral("recap-empty") };
}

std::unique_ptr<RenderScene> renderInsightsScene(
    const QString& name, StyleState& style, const QDate& today, QString& problem)
{
    // A name without a case of its own gets the vault with the late task.
    const Done done = name == QLatin1String("recap-empty") ? Done::Nothing
        : name == QLatin1String("caughtup")                ? Done::SpreadOnTime
                                                           : Done::Spread;
    auto scene = std::make_unique<InsightsScene>(today, done);
    if (!scene->open()) {
        problem = QStringLiteral("the vault's scan did not finish");
        return nullptr;
    }
    const Qt::DayOfWeek firstDay = QLocale().firstDayOfWeek();
    if (name.startsWith(QLatin1String("caughtup"))) {
        auto* background = new ThemedBackground(ThemedBackgroundKind::Canvas, nullptr, &style);
        auto* layout = new QVBoxLayout(background);
        layout->setContentsMargins(32, 32, 32, 32);
        const TaskList todayList = TaskList::today();
        auto* empty
            = new EmptyStateView(ListHeader::emptyTitle(todayList, false), ListHeader::emptyMessage(todayList, false),
                ListHeader::emptyArt(todayList, false), std::nullopt, nullptr, &style);
        auto* host = new AllCaughtUpOr(scene->state(), TaskList::today(), empty, firstDay, nullptr, &style);
        layout->addWidget(host);
        background->resize(760, 600);
        scene->setWidget(background);
        // The host can also show the plain empty view, which must not be saved under the card's
        // name.
        if (!host->showsCard()) {
            problem = QStringLiteral("the card was not chosen");
            return nullptr;
        }
        return scene;
    }
    // The week and the empty recap set no span and keep the one the view starts with.
    auto* recap = new RecapView(scene->state(), firstDay, nullptr, &style);
    if (name == QLatin1String("recap-month"))
        recap->setSpan(Moments::Span::Month);
    else if (name == QLatin1String("recap-year"))
        recap->setSpan(Moments::Span::Year);
    scene->setWidget(recap);
    return scene;
}

} // namespace zembra
