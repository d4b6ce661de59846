/*
 * Checks what a click on a wiki link leads to: selecting a note list, opening the note outside the
 * app, or nothing. The matching rules are tested directly on a list of lists, the rest through
 * handleOpenURL with a fake app state and a fake URL opener. Selection is visible as soon as the
 * call returns, while opening finishes in the background and reports through a callback, so those
 * tests must wait and run the event loop.
 */
#include "vaults/WikiLinkHandler.h"
#include "VaultsFixture.h"
#include "engine/WikiLinks.h"
#include "platform/fake/FakeUrlOpener.h"

#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace zembra;
using namespace zembra::test;

namespace {
// Stands in for the app's state: tests set vault and noteLists directly, and list ids passed to
// selectList are kept in selected. The vault manager is borrowed from the fixture and must outlive
// this object.
class FakeAppState final : public AppStateServices {
public:
    explicit FakeAppState(VaultManager& manager)
        : m_manager(manager)
    {
    }
    std::optional<Vault> selectedVault() const override { return vault; }
    QList<TaskList> lists() const override { return noteLists; }
    void selectList(const QString& listId) override { selected.append(listId); }
    VaultManager& vaultManager() override { return m_manager; }

    // Empty at first, so a test starts with no vault selected until it assigns one.
    std::optional<Vault> vault;
    QList<TaskList> noteLists;
    QStringList selected;

private:
    VaultManager& m_manager;
};

class WikiLinkClicks : public VaultsFixture {
protected:
    // The vault's editor is installed: its links have a handler.
    WikiLinkClicks() { opener.setSchemeHandler(QStringLiteral("obsidian")); }
    // The relative path doubles as the display name, which lets tests tell apart notes with the
    // same file name.
    TaskList noteList(const QString& relative) const
    {
        return TaskList::file(QUrl::fromLocalFile(root + u'/' + relative), relative);
    }
    QUrl link(const QString& target) const { return QUrl(WikiLinks::linkURLString(target)); }

    // Clicks and waits for the background open to finish; gives what was opened.
    std::optional<bool> clickAndWait(const QString& target)
    {
        // Empty means the callback has not run. If the wait times out it stays empty, so comparing
        // the result with true or false fails.
        std::optional<bool> done;
        const auto action = WikiLinkHandler::handleOpenURL(
            link(target), state, select, &requester, opener, [&](bool ok) { done = ok; });
        EXPECT_EQ(action, WikiLinkHandler::OpenURLAction::Handled);
        // qWaitFor keeps processing events, so a completion queued to this thread can arrive; a
        // plain sleep would block it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 10000));
        return done;
    }

    // The base fixture is complete by now, so temp and manager can be used in these initializers.
    QString root = makeFolder(QStringLiteral("Vault"));
    FakeAppState state { manager };
    QObject requester;
    FakeUrlOpener opener;
    QList<TaskList> chosen;
    std::function<void(const TaskList&)> select = [this](const TaskList& list) { chosen.append(list); };
};
} // namespace

TEST_F(WikiLinkClicks, MatchingNoteListPrefersTheShortestPathInListOrder)
{
    const Vault vault { QStringLiteral("v"), QStringLiteral("Vault"), url(root), true, false, true };
    // The longer Alpha and Plan paths come first on purpose: taking the first match would give
    // Archive/Alpha.md, so the expected Alpha.md shows that length decides.
    const QList<TaskList> lists { TaskList::today(), noteList(QStringLiteral("Archive/Alpha.md")),
        noteList(QStringLiteral("Alpha.md")), noteList(QStringLiteral("Work/Projects/Plan.md")),
        noteList(QStringLiteral("Projects/Plan.md")), noteList(QStringLiteral("A/x.md")),
        noteList(QStringLiteral("B/x.md")), noteList(QStringLiteral("Notes.txt")),
        TaskList::file(QUrl::fromLocalFile(temp.filePath(QStringLiteral("Out.md"))), QStringLiteral("Out")) };

    auto match = [&](const QString& target) -> QString {
        const auto list = WikiLinkHandler::matchingNoteList(target, lists, vault);
        return list ? list->displayName() : QString();
    };
    EXPECT_EQ(match(QStringLiteral("alpha")), QStringLiteral("Alpha.md"));
    // The part from # on is ignored. Work/Projects/Plan.md also ends in these components, but
    // Projects/Plan.md is shorter.
    EXPECT_EQ(match(QStringLiteral("Projects/Plan#Tasks")), QStringLiteral("Projects/Plan.md"));
    // The extension may be given and, like the name, is compared without regard to case.
    EXPECT_EQ(match(QStringLiteral("plan.MD")), QStringLiteral("Projects/Plan.md"));
    // A/x.md and B/x.md are equally short, so the earlier one in the list wins.
    EXPECT_EQ(match(QStringLiteral("x")), QStringLiteral("A/x.md"));
    EXPECT_EQ(match(QStringLiteral("Notes")), QString()); // not a Markdown note
    EXPECT_EQ(match(QStringLiteral("Out")), QString()); // outside the vault
    EXPECT_EQ(match(QStringLiteral("lpha")), QString()); // whole components only
    EXPECT_EQ(match(QStringLiteral("#Heading")), QString());
}

TEST_F(WikiLinkClicks, ClicksSelectTheNoteListOrOpenTheEditor)
{
    EXPECT_EQ(
        WikiLinkHandler::handleOpenURL(QUrl(QStringLiteral("https://example.com")), state, select, &requester, opener),
        WikiLinkHandler::OpenURLAction::SystemAction);
    // No vault is set yet, so a wiki link has nothing to resolve against and is dropped rather
    // than handed to the system.
    EXPECT_EQ(WikiLinkHandler::handleOpenURL(link(QStringLiteral("Alpha")), state, select, &requester, opener),
        WikiLinkHandler::OpenURLAction::Discarded);

    state.vault = Vault { QStringLiteral("v"), QStringLiteral("My Vault"), url(root), true, false, true };
    state.noteLists = { noteList(QStringLiteral("Alpha.md")) };
    EXPECT_EQ(WikiLinkHandler::handleOpenURL(link(QStringLiteral("alpha")), state, select, &requester, opener),
        WikiLinkHandler::OpenURLAction::Handled);
    // No waiting is needed here: the select callback has run by the time handleOpenURL returns.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].displayName(), QStringLiteral("Alpha.md"));

    // No list: Obsidian opens the note by name.
    EXPECT_EQ(clickAndWait(QStringLiteral("Q&A + notes#Top")), true);
    // Exactly one opened URL also proves that the earlier clicks opened nothing. In the name, &
    // becomes %26 and + becomes %2B, since either could be misread inside a query, and #Top is
    // dropped.
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened()[0].toString(QUrl::FullyEncoded),
        QStringLiteral("obsidian://open?vault=My%20Vault&file=Q%26A%20%2B%20notes"));
}

TEST_F(WikiLinkClicks, PlainFolderLinksOpenOnlySafeFilesInsideTheVault)
{
    state.vault = Vault { QStringLiteral("p"), QStringLiteral("Plain"), url(root), false, true, false };
    temp.write(QStringLiteral("Vault/Beta.md"), "# Beta\n");
    temp.write(QStringLiteral("Vault/launch.desktop"), "[Desktop Entry]\nExec=evil\n");

    // The target has no extension, yet it finds Beta.md on disk and opens it as a file URL.
    EXPECT_EQ(clickAndWait(QStringLiteral("Beta")), true);
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened()[0], url(root + QStringLiteral("/Beta.md")));

    // The file exists but its type is refused, while Nowhere has no file at all. Both clicks still
    // count as Handled, and the failure arrives only through the callback.
    EXPECT_EQ(clickAndWait(QStringLiteral("launch.desktop")), false);
    EXPECT_EQ(clickAndWait(QStringLiteral("Nowhere")), false);
    EXPECT_EQ(opener.opened().size(), 1);
}

// The click's requester goes away while the note is looked up: nothing is opened, `opened` never runs, and the
// opener that died with the requester is never touched.
TEST_F(WikiLinkClicks, NothingOpensOnceTheRequesterIsGone)
{
    state.vault = Vault { QStringLiteral("p"), QStringLiteral("Plain"), url(root), false, true, false };
    temp.write(QStringLiteral("Vault/Beta.md"), "# Beta\n");
    // Held by pointer so that both can be destroyed in the middle of the test, before this thread
    // has processed any events.
    auto shortLived = std::make_unique<QObject>();
    auto shortLivedOpener = std::make_unique<FakeUrlOpener>();
    bool called = false;
    EXPECT_EQ(WikiLinkHandler::handleOpenURL(link(QStringLiteral("Beta")), state, select, shortLived.get(),
                  *shortLivedOpener, [&](bool) { called = true; }),
        WikiLinkHandler::OpenURLAction::Handled);
    shortLived.reset();
    shortLivedOpener.reset();
    // First lets the pool jobs end, then delivers what they posted to this thread; without both
    // steps the flag could be false merely because the callback was still queued.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(called);
}
