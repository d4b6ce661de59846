#include "app/WindowApp.h"
#include "app/MainWindowView.h"
#include "app/PlainListArea.h"
#include "app/WindowRegistry.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "state/ListTitles.h"
#include "support/Scopes.h"
#include "views/TaskListPane.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Points HOME and the XDG folders at a temporary folder for one test.
class EmptyHome {
public:
    EmptyHome()
    {
        for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
            m_saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_STATE_HOME", (m_dir.path() + QStringLiteral("/state")).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/cache")).toUtf8());
    }
    ~EmptyHome()
    {
        for (const Saved& saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    QString path() const { return m_dir.path(); }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};

} // namespace

TEST(WindowAppTest, OnAnEmptyHomeTheMainWindowShowsTheDemoVaultForThisRunOnly)
{
    EmptyHome home;
    WindowApp::Options options;
    options.followDesktop = false;
    options.state.indexer.watch = false;
    WindowApp app(options);
    EXPECT_TRUE(app.showsDemoFallback());
    ASSERT_TRUE(app.state().selectedVault().has_value());
    EXPECT_EQ(app.state().selectedVault()->name, QStringLiteral("Demo Vault"));
    EXPECT_TRUE(app.state().selectedVault()->path.toLocalFile().startsWith(home.path()));

    MainWindowView* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zembra"));
    EXPECT_EQ(window->size(), QSize(1100, 720));
    EXPECT_EQ(app.windows().window(QStringLiteral("main")), window);

    ASSERT_TRUE(QTest::qWaitFor([&app] { return app.state().scannedNoteCount().has_value(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->listContent() == ListContent::List; }, 5000));
    // The demo notes are listed, and Today is shown.
    QStringList notes;
    for (const TaskList& list : app.state().lists()) {
        if (list.kind() == TaskList::File)
            notes << listTitle(list);
    }
    EXPECT_GE(notes.size(), 5) << notes.join(", ").toStdString();
    auto* pane = window->listArea()->findChild<TaskListPane*>();
    ASSERT_NE(pane, nullptr) << "the list area shows task rows";
    EXPECT_EQ(app.state().activeListId(), TaskList::today().id());
    EXPECT_TRUE(QTest::qWaitFor([pane] { return pane->model()->rowCount() > 0; }, 5000));

    // Demo mode was not turned on.
    EXPECT_FALSE(app.preferences().boolValue(QStringLiteral("demoModeEnabled")).value_or(false));
    window->close();
    app.state().waitUntilIdle();
}
