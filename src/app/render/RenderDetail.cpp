/*
 * Renders the task detail pane for one task of a small note. A scene writes the note into a
 * temporary vault, open() scans it, and show() finds the task by its line and builds the pane, so
 * open() has to succeed first. The scene keeps the vault, the state and the widget alive together.
 */
#include "RenderDetail.h"

#include "RenderAppState.h"

#include "app/MainWindowView.h"
#include "app/style/Components.h"
#include "app/style/StyleState.h"
#include "engine/TaskLine.h"
#include "platform/FileUrl.h"
#include "state/AppState.h"
#include "views/TaskDetailPaneView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace zembra {

namespace {

const QString kNote = QStringLiteral("Projects/Launch plan.md");

// Lines count from 0: the heading is 0, the full task 1, its description 2 and 3, its subtasks 4
// and 5, and the plain task 6. renderDetailScene() relies on these numbers. Dates move with
// `today`: for the 10th, the first task gets the 8th, 10th and 13th, and the finished subtask the
// 9th.
QString noteText(const QDate& today)
{
    const auto d = [&](int days) { return taskDateText(today.addDays(days)); };
    return QStringLiteral("## Launch\n"
                          "- [/] Prepare the <b>launch</b> & review deck with last quarter's numbers #launch #work 🔺 "
                          "🛫 %1 ⏳ %2 📅 %3\n"
                          "  Outline the three key points\n"
                          "  Ask Ana for the sign-up figures\n"
                          "  - [ ] Collect the screenshots\n"
                          "  - [x] Book the meeting room ✅ %4\n"
                          "- [ ] Water the plants #home\n")
        .arg(d(-2), d(0), d(3), d(-1));
}

class DetailScene : public RenderScene {
public:
    explicit DetailScene(const QDate& today)
        : RenderScene(nullptr)
        , m_app(today)
    {
        const QString path = m_vaultDir.path() + u'/' + kNote;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(noteText(today).toUtf8());
        m_vault = Vault { QStringLiteral("render-detail"), QStringLiteral("Detail"), fileUrl(m_vaultDir.path()) };
    }
    // The widget belongs to the base class, which is destroyed after this class's members. The
    // pane refers to the state and the opener, so it has to go before them.
    ~DetailScene() override { m_widget.reset(); }

    bool open() { return m_app.selectAndScan(m_vault); }
    AppState& state() { return m_app.state(); }

    // The pane in the drawer's width, showing the task on `line` of the note.
    bool show(int line, StyleState& style)
    {
        const TaskBlockPtr block = m_app.state().tasksByFile().value(fileUrl(m_vaultDir.path() + u'/' + kNote));
        std::optional<TaskItem> task;
        // The block is null when the note was not scanned; the loop is then skipped and show()
        // returns false.
        for (int i = 0; block && i < block->size(); ++i) {
            if (block->line(i) == line)
                task = block->item(i);
        }
        if (!task)
            return false;
        auto* background = new ThemedBackground(ThemedBackgroundKind::Canvas, nullptr, &style);
        auto* layout = new QVBoxLayout(background);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* pane = new TaskDetailPaneView(m_app.state(), m_app.clock(), &m_opener, background, &style);
        layout->addWidget(pane);
        pane->setTask(task);
        background->resize(MainWindowView::kDrawerWidth, 860);
        m_widget.reset(background);
        return true;
    }

private:
    // Declared before the state, so the folder is removed only after the state is gone.
    QTemporaryDir m_vaultDir;
    RenderAppState m_app;
    NoOpener m_opener;
    Vault m_vault;
};

} // namespace

QStringList detailStates()
{
    return { QStringLiteral("pane-full"), QStringLiteral("pane-nodates") };
}

std::unique_ptr<RenderScene> renderDetailScene(
    const QString& state, StyleState& style, const QDate& today, QString& problem)
{
    auto scene = std::make_unique<DetailScene>(today);
    if (!scene->open()) {
        problem = QStringLiteral("the vault's scan did not finish");
        return nullptr;
    }
    const int line = state == QLatin1String("pane-full") ? 1 : 6;
    if (!scene->show(line, style)) {
        problem = QStringLiteral("the task was not read");
        return nullptr;
    }
    return scene;
}

} // namespace zembra
