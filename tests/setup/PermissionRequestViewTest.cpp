// The folder-access window over the app state: its rows and footer, the grants it asks for, and closing by
// itself once nothing waits.
#include "SetupFixture.h"

#include "setup/PermissionRequestView.h"

#include <QAbstractButton>
#include <QLabel>

using namespace zembra;
using namespace zembra::test;

namespace {

// Drives the window by clicking its row buttons, then compares the rows and footer it shows with
// what the app state reports. A test lays out files under the temporary home, makes the state, and
// then makes the view over that state. Folder panels take their answers from a queue in the fake
// dialogs, so a click with nothing queued plays a cancelled panel. A grant ends the request inside
// the state, while the dismissal callback is counted separately, which lets the tests tell the two
// ways of closing apart.
class PermissionRequestViewTest : public SetupFixture {
protected:
    // Needs makeState() first, since the state is dereferenced here. Showing the view and running
    // the event loop once lets the layout settle before a test reads any sizes.
    PermissionRequestView& makeView()
    {
        view = std::make_unique<PermissionRequestView>(*state, [this] { ++dismissed; });
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }
    // Turns each row into one string in display order, so a single comparison checks step, title
    // and status. A row without a button counts as done: step 1 titled "Obsidian Vaults" becomes
    // "1 Obsidian Vaults ✓".
    QStringList titles() const
    {
        QStringList out;
        // Title and mark go in through one two-argument call, so a percent sign followed by a
        // digit in a title is not taken for a placeholder.
        for (PermissionStepRow* row : view->rows())
            out << QStringLiteral("%1 %2%3").arg(row->row().step).arg(row->row().title, row->button() ? QString() : QStringLiteral(" ✓"));
        return out;
    }
    // Gives the first row with exactly this title, or null. Look a row up again after each press
    // instead of keeping the pointer, because a grant can take the row away.
    PermissionStepRow* row(const QString& title) const
    {
        for (PermissionStepRow* r : view->rows()) {
            if (r->row().title == title)
                return r;
        }
        return nullptr;
    }
    // A failed ASSERT here leaves only this helper; the calling test records the failure and goes
    // on. The row pointer is not used after the click, which may change the rows.
    void press(const QString& title)
    {
        PermissionStepRow* r = row(title);
        ASSERT_NE(r, nullptr) << title.toStdString();
        ASSERT_NE(r->button(), nullptr) << title.toStdString();
        r->button()->click();
        QCoreApplication::processEvents();
    }

    // Being a member of the derived class, the view is destroyed before the base fixture's
    // destructor drops the state it refers to.
    std::unique_ptr<PermissionRequestView> view;
    int dismissed = 0;
};

} // namespace

TEST_F(PermissionRequestViewTest, WithoutAnyGrantAFolderOfNotesClosesTheWindowByItself)
{
    makeState();
    // No registry was written in this home, so access to Obsidian's folder is still wanted.
    ASSERT_TRUE(state->needsObsidianConfigPermission());
    ASSERT_TRUE(state->showPermissionSheet());
    makeView();
    EXPECT_EQ(titles(), (QStringList { QStringLiteral("1 Obsidian Vaults"), QStringLiteral("2 A Folder of Markdown Files") }));
    EXPECT_EQ(row(QStringLiteral("Obsidian Vaults"))->button()->text(), QStringLiteral("Grant Access"));
    // The expected text swaps the home prefix for "~": with home /tmp/h and the registry in
    // /tmp/h/.config/obsidian, the row shows ~/.config/obsidian.
    EXPECT_EQ(row(QStringLiteral("Obsidian Vaults"))->row().path,
        QStringLiteral("~") + QFileInfo(registryFile()).absolutePath().mid(homePath().size()));
    EXPECT_TRUE(row(QStringLiteral("Obsidian Vaults"))->row().path.endsWith(QStringLiteral("/obsidian")));
    EXPECT_EQ(row(QStringLiteral("A Folder of Markdown Files"))->button()->text(), QStringLiteral("Choose Folder…"));
    ASSERT_NE(view->skipNote(), nullptr);
    EXPECT_EQ(view->skipNote()->text(), QStringLiteral("You can choose later. The app asks again when it next opens."));
    ASSERT_NE(view->skipButton(), nullptr);
    EXPECT_EQ(view->continueButton(), nullptr);

    // A cancelled panel changes nothing.
    press(QStringLiteral("A Folder of Markdown Files"));
    EXPECT_TRUE(state->showPermissionSheet());
    EXPECT_EQ(view->rows().size(), 2);

    writeNote(QStringLiteral("Notes/Work.md"), QStringLiteral("- [ ] One\n"));
    // The answer has to be queued before the press, since the click itself opens the panel that
    // takes it.
    dialogs.answers.append(path(QStringLiteral("Notes")));
    press(QStringLiteral("A Folder of Markdown Files"));
    EXPECT_FALSE(state->showPermissionSheet()) << "closed without Continue";
    // The state withdrew its request without the view calling back. The view object still exists,
    // so its final content can be checked below.
    EXPECT_EQ(dismissed, 0);
    ASSERT_NE(view->readyRow(), nullptr);
    EXPECT_EQ(view->readyRow()->findChild<QLabel*>(QStringLiteral("readyNames"))->text(), QStringLiteral("Notes"));
    EXPECT_EQ(titles(), (QStringList { QStringLiteral("1 Obsidian Vaults"), QStringLiteral("2 A Folder of Markdown Files") }))
        << "the folder row never shows as done";
    // With one usable folder, Continue takes the place of Skip in the footer.
    ASSERT_NE(view->continueButton(), nullptr);
    EXPECT_EQ(view->skipButton(), nullptr);
}

TEST_F(PermissionRequestViewTest, EachVaultWaitingForAGrantHasItsRowAndTheLastGrantClosesTheWindow)
{
    // The registry lists two vaults whose folders moved away.
    writeRegistry({ { QStringLiteral("aaa"), path(QStringLiteral("Gone/Alpha")), true },
        { QStringLiteral("bbb"), path(QStringLiteral("Gone/Beta")), false } });
    // The registry entries still name the folders under Gone; the panel answers below supply these
    // new places.
    const QString alpha = makeObsidianVault(QStringLiteral("Moved/Alpha"), QStringLiteral("- [ ] A\n"));
    const QString beta = makeObsidianVault(QStringLiteral("Moved/Beta"), QStringLiteral("- [ ] B\n"));
    makeState();
    ASSERT_TRUE(state->showPermissionSheet());
    makeView();
    // The registry is readable, so its row is done from the start. The vault rows follow the
    // folder row although they belong to step 1.
    EXPECT_EQ(titles(),
        (QStringList { QStringLiteral("1 Obsidian Vaults ✓"), QStringLiteral("2 A Folder of Markdown Files"),
            QStringLiteral("1 Vault: Alpha"), QStringLiteral("1 Vault: Beta") }));
    EXPECT_EQ(row(QStringLiteral("Vault: Beta"))->row().path, path(QStringLiteral("Gone/Beta")));
    EXPECT_NE(view->skipButton(), nullptr);

    dialogs.answers.append(alpha);
    press(QStringLiteral("Vault: Alpha"));
    ASSERT_EQ(dialogs.panels.size(), 1);
    EXPECT_EQ(dialogs.panels.first().title, QStringLiteral("Grant Access to: Alpha"));
    // Four rows become three: a granted vault loses its row instead of staying with a check mark.
    EXPECT_EQ(titles().size(), 3);
    EXPECT_EQ(row(QStringLiteral("Vault: Alpha")), nullptr);
    EXPECT_TRUE(state->showPermissionSheet()) << "Beta still waits";
    // Continue depends on having a usable vault, the open request on what still waits, so both
    // hold at this point.
    ASSERT_NE(view->continueButton(), nullptr) << "a vault is usable now";

    dialogs.answers.append(beta);
    press(QStringLiteral("Vault: Beta"));
    EXPECT_FALSE(state->showPermissionSheet());
    EXPECT_EQ(state->vaults().size(), 2);
    ASSERT_NE(view->readyRow(), nullptr);
    EXPECT_EQ(view->readyRow()->findChild<QLabel*>(QStringLiteral("readyNames"))->text(), QStringLiteral("Alpha, Beta"));
}

TEST_F(PermissionRequestViewTest, GrantingTheRegistryClosesEvenWithoutVaultsAndSkipClosesWithoutStoring)
{
    // The registry lies where this system does not look for it; the user points at it.
    const QString elsewhere = path(QStringLiteral("elsewhere/obsidian"));
    QDir().mkpath(elsewhere);
    {
        // The inner scope closes the file, which flushes the text to disk before the state is
        // made.
        QFile registry(elsewhere + QStringLiteral("/obsidian.json"));
        ASSERT_TRUE(registry.open(QIODevice::WriteOnly));
        // A valid registry that lists no vaults, so the request can end only because of the
        // registry grant and not because a vault was found.
        registry.write(R"({"vaults": {}})");
    }
    makeState();
    makeView();
    press(QStringLiteral("Obsidian Vaults"));
    EXPECT_TRUE(state->needsObsidianConfigPermission()) << "cancelled";
    EXPECT_TRUE(state->showPermissionSheet());

    // The panel answer is the folder that holds obsidian.json, not the file.
    dialogs.answers.append(elsewhere);
    press(QStringLiteral("Obsidian Vaults"));
    EXPECT_FALSE(state->needsObsidianConfigPermission());
    EXPECT_FALSE(state->showPermissionSheet());
    EXPECT_EQ(titles().first(), QStringLiteral("1 Obsidian Vaults ✓"));

    // Skip for Now: dismissed, the request cleared, nothing stored.
    state->setShowPermissionSheet(true);
    // The registry is granted but there is still no vault, so the footer offers Skip again.
    ASSERT_NE(view->skipButton(), nullptr);
    view->skipButton()->click();
    // Exactly one call in the whole test: the earlier grant closed the request without the
    // callback, and only Skip used it.
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(state->showPermissionSheet());
    EXPECT_FALSE(prefs.contains(QStringLiteral("manualVaultEntries")));
}

TEST_F(PermissionRequestViewTest, LongTitlesWrapWholeAndTheWindowGrowsToKeepEveryRowAndTheFooter)
{
    // Three vaults with long names wait for a grant: five rows do not fit in 500 points with wrapped titles.
    writeRegistry({ { QStringLiteral("aaa"), path(QStringLiteral("Gone/Quarterly planning and research archive")), true },
        { QStringLiteral("bbb"), path(QStringLiteral("Gone/Family recipes and household paperwork")), false },
        { QStringLiteral("ccc"), path(QStringLiteral("Gone/Beta")), false } });
    makeState();
    makeView();
    // The registry row, the folder row and three vault rows.
    ASSERT_EQ(view->rows().size(), 5);
    // The width stays at 400, so long titles can only make the window taller.
    EXPECT_EQ(view->width(), 400);
    EXPECT_GT(view->height(), 500);

    int wrapped = 0;
    for (PermissionStepRow* r : view->rows()) {
        for (const char* name : { "rowTitle", "rowDescription" }) {
            const auto* label = r->findChild<QLabel*>(QLatin1String(name));
            ASSERT_NE(label, nullptr) << name;
            // heightForWidth is the height the wrapped text needs at the label's current width; a
            // lower label would cut off its last line.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << r->row().title.toStdString() << " " << name << " is cut";
            // One and a half line spacings separate one line from two: at a spacing of 16 the
            // limit is 24, so a label 16 high is not counted and one 32 high is.
            if (label->height() > label->fontMetrics().lineSpacing() * 3 / 2)
                ++wrapped;
        }
        // Row positions are relative to their parent, so they are mapped into the view before the
        // containment check.
        const QRect inView(r->mapTo(view.get(), QPoint()), r->size());
        EXPECT_TRUE(view->rect().contains(inView)) << r->row().title.toStdString();
        // The third line runs under the button too: a folder's path keeps one line, a note wraps whole.
        const auto* third = r->findChild<QLabel*>(QStringLiteral("rowPath"));
        ASSERT_NE(third, nullptr);
        if (r->button()) {
            // The path must reach past the button's left edge but not beyond its right edge. Both
            // geometries are relative to a parent, so the comparison needs the two widgets to
            // share one.
            EXPECT_GT(third->geometry().right(), r->button()->geometry().left()) << r->row().title.toStdString();
            EXPECT_LE(third->geometry().right(), r->button()->geometry().right()) << r->row().title.toStdString();
        }
        if (r->row().pathIsFolder)
            EXPECT_LE(third->height(), third->fontMetrics().lineSpacing() * 3 / 2) << r->row().title.toStdString();
        else
            EXPECT_GE(third->height(), third->heightForWidth(third->width())) << "the note is cut";
    }
    EXPECT_GE(wrapped, 2) << "the long vault titles take more than one line";
    ASSERT_NE(view->skipButton(), nullptr);
    // The footer gets the same check as the rows, as it would be the first thing pushed out by
    // growing rows.
    const QRect skip(view->skipButton()->mapTo(view.get(), QPoint()), view->skipButton()->size());
    EXPECT_TRUE(view->rect().contains(skip));
}
