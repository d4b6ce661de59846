/*
 * Types into the quick-add form and reads Inbox.md back from disk to see what was really written.
 * A draft is the field's text plus the choices on the due and priority chips; adding joins them
 * into one task line, the state's editor writes it in the background, and the form clears only
 * once the write has succeeded. A test therefore lets the writes finish before it looks at the
 * file or expects an empty field. The state has to exist before the form is built on it, and
 * relative dates come from the fixture's clock, which stands at 2024-05-03 unless a test moves it.
 */
#include "tests/state/StateFixture.h"

#include "app/MenuBarPopover.h"
#include "app/QuickAddWindow.h"
#include "app/style/StyleState.h"
#include "engine/TaskParser.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimeZone>

using namespace zembra;
using namespace zembra::test;

namespace {

class QuickAddFormTest : public StateFixture {
protected:
    // The form was built on the state, the clock and the style, so it goes first, while they all
    // still exist.
    ~QuickAddFormTest() override { form.reset(); }
    MenuBarPopover& makeForm()
    {
        form = std::make_unique<MenuBarPopover>(*state, clock, nullptr, &style);
        return *form;
    }
    Vault openVault()
    {
        // The name holds a tag and an ampersand, so a label that took it for markup would no
        // longer show it as it stands.
        const Vault vault = addVault(
            QStringLiteral("<b>Notes & co"), { { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] old\n") } });
        makeState();
        EXPECT_TRUE(waitForScan());
        settle();
        return vault;
    }
    // Lets every write finish and its result reach the form.
    void finishWrites()
    {
        // Handling one result may start more work, so waiting and event processing take turns.
        // Four rounds is a fixed number, not a test that nothing is left.
        for (int i = 0; i < 4; ++i) {
            state->editor().waitForFileWrites();
            QCoreApplication::processEvents();
        }
    }
    // Waits for the writes itself, so a caller can use it right after an add. If the file cannot
    // be opened the text is empty and the comparison fails.
    QString inboxText(const Vault& vault)
    {
        finishWrites();
        QFile file(vault.path.toLocalFile() + QStringLiteral("/Inbox.md"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    // Separators become "-" and keep their place, so a position in this list is also the index of
    // the action in the menu.
    QStringList menuItems(QMenu* menu)
    {
        QStringList out;
        for (QAction* action : menu->actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }

    StyleState style;
    std::unique_ptr<MenuBarPopover> form;
};

} // namespace

TEST_F(QuickAddFormTest, AddComposesTheTextHandsItToTheVaultAndResets)
{
    const Vault vault = openVault();
    MenuBarPopover& f = makeForm();
    EXPECT_EQ(f.subtitleLabel()->text(), QStringLiteral("<b>Notes & co · today"));
    EXPECT_EQ(f.subtitleLabel()->textFormat(), Qt::PlainText);
    // The form has not been shown, so plain isVisible would be false for every child. isVisibleTo
    // asks whether the label would appear if the form did.
    EXPECT_FALSE(f.noVaultLabel()->isVisibleTo(&f));
    EXPECT_EQ(f.dueChip()->text(), QStringLiteral("Due date"));
    EXPECT_EQ(f.priorityChip()->text(), QStringLiteral("Priority"));
    EXPECT_FALSE(f.addButton()->isEnabled());

    // White space alone does not count as a task, so the button stays off.
    QTest::keyClicks(f.field(), QStringLiteral("  \t"));
    EXPECT_FALSE(f.addButton()->isEnabled());
    f.field()->clear();
    QTest::keyClicks(f.field(), QStringLiteral("Call the bank !h"));
    EXPECT_TRUE(f.addButton()->isEnabled());
    f.pickDue(DueChoice::Tomorrow);
    f.pickPriority(Priority::Low);
    EXPECT_EQ(f.dueChip()->text(), QStringLiteral("Due May 4"));
    EXPECT_TRUE(f.dueChip()->isSet());
    EXPECT_EQ(f.priorityChip()->text(), QStringLiteral("Low"));
    EXPECT_TRUE(f.priorityChip()->isSet());

    f.addButton()->click();
    // The typed "!h" becomes ⏫, the chip's Low adds 🔽, and tomorrow from May 3 gives 📅 2024-05-04.
    // A priority typed in the text does not replace the one on the chip: both marks are written.
    EXPECT_EQ(inboxText(vault), QStringLiteral("- [ ] old\n- [ ] Call the bank ⏫ 🔽 📅 2024-05-04\n"));
    // The field is already clear here because reading the inbox has waited for the write.
    EXPECT_EQ(f.field()->text(), QString());
    EXPECT_EQ(f.dueChip()->text(), QStringLiteral("Due date"));
    EXPECT_FALSE(f.dueChip()->isSet());
    EXPECT_EQ(f.priorityChip()->text(), QStringLiteral("Priority"));
    EXPECT_FALSE(f.addButton()->isEnabled());

    // Return adds as well; a blank draft adds nothing.
    QTest::keyClicks(f.field(), QStringLiteral("Second"));
    QTest::keyClick(f.field(), Qt::Key_Return);
    finishWrites(); // the draft stays until its line is written
    EXPECT_EQ(f.field()->text(), QString());
    QTest::keyClicks(f.field(), QStringLiteral("   "));
    QTest::keyClick(f.field(), Qt::Key_Return);
    // A successful add would have emptied the field, so the three spaces still being there show
    // that Return was ignored.
    EXPECT_EQ(f.field()->text(), QStringLiteral("   "));
    EXPECT_EQ(inboxText(vault), QStringLiteral("- [ ] old\n- [ ] Call the bank ⏫ 🔽 📅 2024-05-04\n- [ ] Second\n"));
}

TEST_F(QuickAddFormTest, WithNoVaultReturnKeepsTheDraftAndTheFormSaysWhy)
{
    makeState(false);
    MenuBarPopover& f = makeForm();
    EXPECT_TRUE(f.noVaultLabel()->isVisibleTo(&f));
    EXPECT_FALSE(f.subtitleLabel()->isVisibleTo(&f));
    QTest::keyClicks(f.field(), QStringLiteral("Keep me"));
    f.pickPriority(Priority::High);
    EXPECT_FALSE(f.addButton()->isEnabled());
    QTest::keyClick(f.field(), Qt::Key_Return);
    EXPECT_EQ(f.field()->text(), QStringLiteral("Keep me"));
    EXPECT_EQ(f.draft().priority, Priority::High);
    // Calling add directly goes past the disabled button and gets the reason as a return value.
    EXPECT_EQ(f.add(), QuickAddOutcome::NoVault);
}

TEST_F(QuickAddFormTest, ChipMenusOfferTheirItemsInOrder)
{
    openVault();
    MenuBarPopover& f = makeForm();
    EXPECT_EQ(menuItems(f.priorityMenu()), (QStringList { "None", "Highest", "High", "Medium", "Low", "Lowest" }));
    EXPECT_EQ(menuItems(f.dueMenu()), (QStringList { "Today", "Tomorrow", "Next week" }));
    // Index 2 is "Next week", seven days on from May 3.
    f.dueMenu()->actions().at(2)->trigger();
    EXPECT_EQ(f.dueChip()->text(), QStringLiteral("Due May 10"));
    // "Clear" is offered only while a date is set. With the separator at index 3 it sits at index
    // 4, which the next line triggers.
    EXPECT_EQ(menuItems(f.dueMenu()), (QStringList { "Today", "Tomorrow", "Next week", "-", "Clear" }));
    f.dueMenu()->actions().at(4)->trigger();
    EXPECT_EQ(f.dueChip()->text(), QStringLiteral("Due date"));
    f.priorityMenu()->actions().at(1)->trigger();
    EXPECT_EQ(f.priorityChip()->text(), QStringLiteral("Highest"));
    // "None" takes the chip back to its unset label. This menu always lists it, so it needs no
    // extra entry as the due menu does.
    f.priorityMenu()->actions().at(0)->trigger();
    EXPECT_EQ(f.priorityChip()->text(), QStringLiteral("Priority"));
}

TEST_F(QuickAddFormTest, TomorrowIsTheNextCalendarDayOnTheLongDayOfAClockChange)
{
    openVault();
    // 00:30 on the 25-hour day when Berlin turns its clocks back: 24 hours later is still the same day.
    const QTimeZone berlin("Europe/Berlin");
    clock.setTimeZone(berlin);
    // Adding 24 hours to 00:30 would give 23:30 on October 27 again, so tomorrow has to be counted
    // in calendar days.
    clock.set(QDateTime(QDate(2024, 10, 27), QTime(0, 30), berlin));
    MenuBarPopover& f = makeForm();
    f.pickDue(DueChoice::Tomorrow);
    EXPECT_EQ(f.draft().due, QDate(2024, 10, 28));
    // Seven calendar days from October 27 cross the end of the month to November 3.
    f.pickDue(DueChoice::NextWeek);
    EXPECT_EQ(f.draft().due, QDate(2024, 11, 3));
    f.pickDue(DueChoice::Today);
    EXPECT_EQ(f.draft().due, QDate(2024, 10, 27));
    clock.setTimeZone(QTimeZone());
}

TEST_F(QuickAddFormTest, TakesThePendingTextWhenShownAndWhenItArrives)
{
    openVault();
    // Set before the form exists, so the form has to look for waiting text when it is shown and
    // cannot rely on hearing of a change.
    state->setPendingQuickAddText(QStringLiteral("From a service"));
    MenuBarPopover& f = makeForm();
    // Not shown yet: the text waits.
    EXPECT_EQ(f.field()->text(), QString());
    f.show();
    EXPECT_EQ(f.field()->text(), QStringLiteral("From a service"));
    // Taking the text also removes it from the state, so the next showing does not bring it back.
    EXPECT_EQ(state->pendingQuickAddText(), std::nullopt);

    QTest::keyClicks(f.field(), QStringLiteral(" typed"));
    // The form is visible now and takes the new text at once, replacing the whole field, the typed
    // words included.
    state->setPendingQuickAddText(QStringLiteral("Newer"));
    EXPECT_EQ(f.field()->text(), QStringLiteral("Newer"));
    EXPECT_EQ(state->pendingQuickAddText(), std::nullopt);
    f.hide();

    // The "Show Main Window" row is the host's choice.
    EXPECT_FALSE(f.showMainWindowRow()->isVisibleTo(&f));
    f.setShowsShowMainWindow(true);
    EXPECT_TRUE(f.showMainWindowRow()->isVisibleTo(&f));
}

// The draft stays until its line is written: a write that fails (a read-only Inbox.md) keeps the text and the chips
// and shows the app's sentence under them, also when the panel was hidden while the write ran and shown again
// after the app's banner went. The next Return adds the same task once, however often it is pressed meanwhile.
TEST_F(QuickAddFormTest, AFailedWriteKeepsTheDraftAndSaysWhyAlsoWhenThePanelWasHiddenMeanwhile)
{
    const Vault vault = openVault();
    const QString inbox = vault.path.toLocalFile() + QStringLiteral("/Inbox.md");
    // The owner may only read now, which makes the write fail. Permission bits do not hold back
    // root, so this needs an ordinary user.
    ASSERT_TRUE(QFile::setPermissions(inbox, QFileDevice::ReadOwner));
    QuickAddWindow panel(*state, clock, QuickAddWindow::Role::Panel, &style);
    panel.presentCentred();
    MenuBarPopover& f = *panel.form();
    QTest::keyClicks(f.field(), QStringLiteral("Book the dentist"));
    f.pickPriority(Priority::High);
    QTest::keyClick(f.field(), Qt::Key_Return);
    EXPECT_TRUE(f.isWriting());
    EXPECT_EQ(f.field()->text(), QStringLiteral("Book the dentist")) << "kept while it is written";
    // Hides the panel before the result of the write has been handled, so the failure reaches a
    // form that nobody sees.
    QTest::keyClick(&panel, Qt::Key_Escape);
    ASSERT_FALSE(panel.isVisible());

    finishWrites();
    EXPECT_FALSE(f.isWriting());
    EXPECT_EQ(inboxText(vault), QStringLiteral("- [ ] old\n"));
    // Copied before the error is dismissed, to compare with what the form shows later. The form
    // must have kept the sentence on its own by then.
    const std::optional<QString> sentence = state->editor().lastError();
    ASSERT_TRUE(sentence.has_value());
    EXPECT_TRUE(sentence->contains(QStringLiteral("Inbox.md"))) << sentence->toStdString();
    state->editor().dismissError(); // the banner's time is up

    panel.presentCentred();
    EXPECT_EQ(f.field()->text(), QStringLiteral("Book the dentist"));
    EXPECT_EQ(f.priorityChip()->text(), QStringLiteral("High"));
    EXPECT_TRUE(f.errorLabel()->isVisible());
    EXPECT_EQ(f.errorLabel()->text(), *sentence);

    ASSERT_TRUE(QFile::setPermissions(inbox, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QTest::keyClick(f.field(), Qt::Key_Return);
    EXPECT_FALSE(f.errorLabel()->isVisible()) << "a new try clears the old reason";
    EXPECT_FALSE(f.addButton()->isEnabled());
    // While the first write runs, a direct add is turned away as Writing and a further Return does
    // nothing, so the file gains one line and not three.
    EXPECT_EQ(f.add(), QuickAddOutcome::Writing);
    QTest::keyClick(f.field(), Qt::Key_Return);
    EXPECT_EQ(inboxText(vault), QStringLiteral("- [ ] old\n- [ ] Book the dentist ⏫\n"));
    EXPECT_EQ(f.field()->text(), QString());
    // The whole draft is back to its default, the priority chip's choice included, not just the
    // text.
    EXPECT_EQ(f.draft(), QuickAddDraft {});
    EXPECT_FALSE(f.errorLabel()->isVisible());
}

// With a filter tag set, what the form adds carries the tag, or the app would hide it at once; a text the filter
// admits already is written as typed.
TEST_F(QuickAddFormTest, WithAFilterTagSetTheAddedTaskCarriesIt)
{
    const Vault vault = openVault();
    ParserSettings parser;
    parser.globalFilterTag = QStringLiteral("Work");
    state->setParserSettings(parser);
    state->selectVault(vault); // read again with the filter, as the settings do
    ASSERT_TRUE(waitForScan());
    MenuBarPopover& f = makeForm();
    QTest::keyClicks(f.field(), QStringLiteral("Call Bob !h"));
    QTest::keyClick(f.field(), Qt::Key_Return);
    finishWrites();
    QTest::keyClicks(f.field(), QStringLiteral("Plan #work review"));
    QTest::keyClick(f.field(), Qt::Key_Return);
    // The setting has no hash sign, and the form adds it: "Call Bob !h" gets #Work ahead of its
    // priority mark. The typed #work already matches although its case differs, so no second tag
    // is added.
    EXPECT_EQ(inboxText(vault), QStringLiteral("- [ ] old\n- [ ] Call Bob #Work ⏫\n- [ ] Plan #work review\n"));
    // Both are tasks under the filter; the old line without the tag is not.
    EXPECT_EQ(TaskParser::parse(inboxText(vault), QUrl(), state->parserSettings()).size(), 2);
}
