/*
 * Builds the widget trees behind the list states, each wrapped in a scene that the caller gets
 * back. Apart from the empty states, which are put together by hand from header and empty views, a
 * state writes sample notes into a temporary vault, scans it with a real app state, selects a list
 * and then puts a task list pane over it. After that the pane is pushed into the wanted condition:
 * selection and marks, an open composer, an open card or a context menu. The order matters, since
 * row lookups read the pane's model, which has to be filled from the scanned notes first.
 */
#include "RenderRows.h"

#include "RenderAppState.h"

#include "app/style/Components.h"
#include "app/style/StyleState.h"
#include "engine/TaskLine.h"
#include "platform/FileUrl.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"
#include "state/AppState.h"
#include "views/CardChips.h"
#include "views/ListHeader.h"
#include "views/ListHeaderView.h"
#include "views/TaskCardView.h"
#include "views/TaskListPane.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace zembra {

namespace {

// The notes of the list states, dated around `today`.
QList<std::pair<QString, QString>> notes(const QDate& today)
{
    // Day offsets relative to `today`, so the images keep the same badges whenever they are made:
    // d(-5) gives the chore that is five days late and d(0) the tasks due today. The same text
    // also names the daily note, "%1.md". The arg() calls with several values fill their markers
    // in one pass and by position; in the gallery %1 and %2 are both today, %3 is two days ago and
    // %4 is a week ahead, used twice.
    const auto d = [&](int days) { return taskDateText(today.addDays(days)); };
    return {
        { QStringLiteral(".obsidian/app.json"), QStringLiteral("{}") },
        { QStringLiteral("Projects/Launch plan.md"),
            QStringLiteral("- [ ] Draft the announcement #launch #marketing 📅 %1\n"
                           "## Design with [[Team/Ana|Ana]]\n"
                           "- [ ] Review mockups with [[Team/Ana|Ana]] ⏫ 🔁 every week 📅 %2\n"
                           "    - [ ] Check the colours in *both* themes\n"
                           "        - [/] Contrast pass\n"
                           "- [x] Pick the font ✅ %3\n"
                           "- [-] Old logo idea\n"
                           "- [ ] Medium priority sketch 🔼 ⏳ %4\n"
                           "  Notes about the sketch\n"
                           "## Build\n"
                           "- [/] Wire the sign-up form 🔽\n"
                           "- [>] Move hosting\n"
                           "- [?] Which analytics? #research\n"
                           "- [!] Renew the domain 🔺 📅 %5\n"
                           "- [<] Plan the beta 🛫 %6\n"
                           "- [~] A custom marker\n"
                           "- [ ] A long task title that keeps going well past the width of the row so that it is "
                           "cut at its end #long #words #more 📅 %7\n")
                .arg(d(0), d(1), d(-1), d(3), d(-2), d(1), d(12)) },
        { QStringLiteral("%1.md").arg(d(0)),
            QStringLiteral("- [ ] Morning run\n- [ ] Water the plants #home\n- [x] Read the news ✅ %1\n").arg(d(0)) },
        { QStringLiteral("Areas/Home/Chores.md"),
            QStringLiteral("- [ ] Fix the <b>kitchen</b> & tap 📅 %1\n- [ ] Clean the windows ⏳ %2 #home\n"
                           "- [ ] Pay the rent 📅 %3\n")
                .arg(d(-5), d(0), d(4)) },
        // One row of every kind the list draws, for the row gallery.
        { QStringLiteral("Gallery.md"),
            QStringLiteral("## Statuses\n"
                           "- [ ] Open\n"
                           "- [x] Done ✅ %1\n"
                           "- [-] Cancelled\n"
                           "- [/] In progress\n"
                           "- [>] Forwarded\n"
                           "- [<] Scheduled\n"
                           "- [?] Question\n"
                           "- [!] Important\n"
                           "- [~] Custom marker\n"
                           "## Priorities\n"
                           "- [ ] Highest 🔺\n"
                           "- [ ] High ⏫\n"
                           "- [ ] Medium 🔼\n"
                           "- [ ] Low 🔽\n"
                           "- [ ] Lowest ⏬\n"
                           "## Badges\n"
                           "- [ ] Due today 📅 %2\n"
                           "- [ ] Two days late 📅 %3\n"
                           "- [ ] Due next week 📅 %4\n"
                           "- [ ] Scheduled ⏳ %5\n"
                           "- [ ] Starts later 🛫 %6\n"
                           "- [ ] Repeats 🔁 every week 📅 %4\n"
                           "- [ ] Two tags #home #garden\n"
                           "- [ ] Three tags, the third in the title #one #two #three\n"
                           "- [ ] *Emphasis*, `code`, ~~struck~~, [[Inbox]] and https://example.org\n"
                           "- [ ] With notes\n"
                           "  A line of notes under the task\n"
                           "## Depth, state\n"
                           "- [ ] Top level, selected\n"
                           "    - [ ] Depth one, hovered\n"
                           "        - [ ] Depth two, being completed\n"
                           "            - [x] Depth three, closed ✅ %1\n")
                .arg(d(0), d(0), d(-2), d(7), d(1), d(4)) },
        { QStringLiteral("Inbox.md"),
            QStringLiteral("- [ ] Call the plumber\n- [ ] Ask Sam about the keys #waiting/Sam\n"
                           "- [ ] Quotes from the printer #waiting/Lee 📅 %1\n- [ ] Feedback on the draft #waiting\n")
                .arg(d(2)) },
    };
}

// A scene that owns its vault folder, the app state over it and the widget shown. Call open() and
// check its result before makePane(), because the pane draws what the scan found.
class RowsScene : public RenderScene {
public:
    // The app gets the same `today` that the notes are dated around; with two different days the
    // tasks meant to be due today or overdue would land in other lists.
    RowsScene(StyleState& style, const QDate& today)
        : RenderScene(nullptr)
        , m_app(today)
    {
        const QString root = m_vaultDir.path();
        // The vault is written completely before open() scans it, so the scan meets finished
        // files.
        for (const auto& [file, text] : notes(today)) {
            const QString path = root + u'/' + file;
            // QFile creates a file but not its folders, so "Areas/Home/Chores.md" needs Areas/Home
            // made first.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(text.toUtf8());
        }
        // Id and name are fixed, while the path is the temporary folder, which differs from run to
        // run.
        m_vault = Vault { QStringLiteral("render-rows"), QStringLiteral("Rows"), fileUrl(root) };
        m_vault.isObsidian = true;
        m_style = &style;
    }
    // The widget lives in the base class, whose members are destroyed after those of this class.
    // Without the reset the pane would outlive the app state, the preferences and the opener it
    // was built on.
    ~RowsScene() override { m_widget.reset(); }

    // Scans the vault, then turns on waiting by tag, which the #waiting notes in Inbox.md are
    // there for. Returns false if the scan did not finish, and in that case the settings stay
    // untouched.
    bool open()
    {
        if (!m_app.selectAndScan(m_vault))
            return false;
        // The settings are read, changed and written back whole, so the other waiting options keep
        // their values.
        WaitingSettings waiting = m_app.state().waitingSettings();
        waiting.tagEnabled = true;
        m_app.state().setWaitingSettings(waiting);
        // Lets events queued by the new settings run before a list is selected.
        QCoreApplication::processEvents();
        return true;
    }
    AppState& state() { return m_app.state(); }
    Preferences& preferences() { return m_app.preferences(); }
    // The URL of a note named by its path within the vault. It goes through fileUrl like the
    // vault's root, so the list ids made from it rest on the same form of path.
    QUrl note(const QString& file) const { return fileUrl(m_vaultDir.path() + u'/' + file); }

    // Builds a new pane on a canvas background and makes that background the scene's widget,
    // replacing an earlier one. The background owns the pane through the widget tree, so the
    // returned pointer is borrowed and dies with the scene's widget.
    TaskListPane* makePane()
    {
        auto* background = new ThemedBackground(ThemedBackgroundKind::Canvas, nullptr, m_style);
        auto* layout = new QVBoxLayout(background);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* pane = new TaskListPane(m_app.state(), m_app.clock(), m_app.preferences(), m_opener, background, m_style);
        layout->addWidget(pane);
        background->resize(860, 760);
        m_widget.reset(background);
        return pane;
    }
    // Stores work in the base class for later; the When popover uses it because it has to be
    // placed against a window that is already laid out.
    void setPrepare(std::function<void()> prepare) { m_prepare = std::move(prepare); }
    void setWidget(QWidget* widget) { m_widget.reset(widget); }

private:
    // Declared before the app state and therefore destroyed after it: the folder is removed from
    // disk once nothing in the app can still be reading it.
    QTemporaryDir m_vaultDir;
    RenderAppState m_app;
    NoOpener m_opener;
    Vault m_vault;
    StyleState* m_style = nullptr;
};

// The index of the first task row whose displayed text starts with `prefix`, or -1. Headings are
// passed over, and the text compared is the displayed one, not the Markdown line, so a prefix must
// avoid markers such as dates and priorities. "Review" finds "Review mockups with Ana" in the
// launch note.
int rowWithText(TaskListPane& pane, const QString& prefix)
{
    for (int row = 0; row < pane.model()->rowCount(); ++row) {
        if (pane.model()->row(row).isTask()
            && pane.model()->data(pane.model()->index(row), Qt::DisplayRole).toString().startsWith(prefix))
            return row;
    }
    return -1;
}

// Every empty state, and the search variant, side by side.
QWidget* emptyStates(StyleState& style)
{
    SmartListDefinition smart;
    smart.name = QStringLiteral("Errands");
    // The flag says whether the texts are those of a search without matches. Inbox comes twice,
    // once plain and once searching, which makes eight cells.
    const QList<std::pair<TaskList, bool>> cases {
        { TaskList::today(), false },
        { TaskList::upcoming(), false },
        { TaskList::inbox(), false },
        { TaskList::file(QUrl::fromLocalFile(QStringLiteral("/v/Plan.md")), QStringLiteral("Plan")), false },
        { TaskList::waiting(), false },
        { TaskList::completed(), false },
        { TaskList::custom(smart), false },
        { TaskList::inbox(), true },
    };
    auto* background = new ThemedBackground(ThemedBackgroundKind::Canvas, nullptr, &style);
    auto* grid = new QGridLayout(background);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);
    // Fills the grid row by row, four to a row: case 5 goes to row 5 / 4 = 1, column 5 % 4 = 1.
    // Adding a cell to the grid also gives it the background as parent.
    for (int i = 0; i < cases.size(); ++i) {
        const auto& [list, searching] = cases[i];
        auto* cell = new QWidget;
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(16, 16, 16, 0);
        auto* header = new ListHeaderView(cell, &style);
        // The counts are made from an empty list and a fixed day, so the headers do not depend on
        // `today`.
        header->setHeader(ListHeader::headerTitle(list), ListHeader::headerIcon(list, 0, 0, QStringLiteral("Plan.md")),
            ListHeader::countsLine(list, {}, QDate(2024, 5, 3)));
        header->setButtons({});
        column->addWidget(header);
        column->addWidget(
            new EmptyStateView(ListHeader::emptyTitle(list, searching), ListHeader::emptyMessage(list, searching),
                ListHeader::emptyArt(list, searching), std::nullopt, cell, &style));
        // The stretch takes the spare height, which keeps header and message together at the top
        // of the cell.
        column->addStretch(1);
        grid->addWidget(cell, i / 4, i % 4);
    }
    // Four columns of 400 with three gaps and two margins of 16 make 1680; two rows of 420 with
    // one gap and two margins make 888. A ninth case would start a third row and need a new height
    // here.
    background->resize(4 * 400 + 5 * 16, 2 * 420 + 3 * 16);
    return background;
}

} // namespace

// The names renderRowsScene answers to. A name added here also needs a branch there, or it ends as
// an unknown state.
QStringList rowStates()
{
    return { QStringLiteral("rows-note"), QStringLiteral("rows-today"), QStringLiteral("rows-today-expanded"),
        QStringLiteral("rows-upcoming"), QStringLiteral("rows-waiting"), QStringLiteral("rows-search"),
        QStringLiteral("rows-menu"), QStringLiteral("rows-empty"), QStringLiteral("rows-gallery"),
        QStringLiteral("list-composer-top"), QStringLiteral("list-composer-bottom"),
        QStringLiteral("list-composer-added"), QStringLiteral("list-card"), QStringLiteral("list-card-when") };
}

// Returns the scene for one state, or null with `problem` filled in. The scene owns everything it
// shows except `style`, which has to outlive it.
std::unique_ptr<RenderScene> renderRowsScene(
    const QString& state, StyleState& style, const QDate& today, QString& problem)
{
    // Needs no vault, so it is answered before one is written and scanned.
    if (state == QLatin1String("rows-empty"))
        return std::make_unique<RenderScene>(emptyStates(style));
    auto scene = std::make_unique<RowsScene>(style, today);
    if (!scene->open()) {
        problem = QStringLiteral("the vault's scan did not finish");
        return nullptr;
    }
    AppState& app = scene->state();
    // Selects a list and runs the queued events, so the app has caught up with the selection
    // before the pane is made.
    const auto showList = [&](const QString& id) {
        app.navigation().selectList(id);
        QCoreApplication::processEvents();
    };
    // These two families share the launch note with "rows-note" and "rows-menu"; the rest of the
    // name picks the variant further down.
    const bool composer = state.startsWith(QLatin1String("list-composer"));
    const bool card = state.startsWith(QLatin1String("list-card"));
    if (state == QLatin1String("rows-gallery")) {
        showList(TaskList::file(scene->note(QStringLiteral("Gallery.md")), QStringLiteral("Gallery")).id());
    } else if (state == QLatin1String("rows-note") || state == QLatin1String("rows-menu") || composer || card) {
        showList(
            TaskList::file(scene->note(QStringLiteral("Projects/Launch plan.md")), QStringLiteral("Launch plan")).id());
    } else if (state == QLatin1String("rows-today") || state == QLatin1String("rows-today-expanded")) {
        // Written for both Today states, true or false, and before the pane exists, so the pane
        // starts with the right value.
        scene->preferences().set(kOverdueExpanded, state.endsWith(u"expanded"));
        showList(TaskList::today().id());
    } else if (state == QLatin1String("rows-upcoming")) {
        showList(TaskList::upcoming().id());
    } else if (state == QLatin1String("rows-waiting")) {
        showList(TaskList::waiting().id());
    } else if (state == QLatin1String("rows-search")) {
        // The search is Today with a tag filter on "home", a tag that the daily note and the
        // chores carry.
        showList(TaskList::today().id());
        app.listReader().setTagFilter(QStringLiteral("home"));
    } else {
        problem = QStringLiteral("unknown state");
        return nullptr;
    }
    TaskListPane* pane = scene->makePane();
    // Fills the model; every lookup by text below depends on it.
    pane->refresh();
    if (state == QLatin1String("rows-note")) {
        // One row selected, one under the pointer, one being completed.
        const int selected = rowWithText(*pane, QStringLiteral("Review mockups"));
        // A lookup that found nothing gives -1, which must not be used as a row index.
        if (selected >= 0)
            app.navigation().setSelection(pane->model()->ref(selected));
        pane->rowView()->setHoveredRow(rowWithText(*pane, QStringLiteral("Wire the sign-up")));
        const int completing = rowWithText(*pane, QStringLiteral("Medium priority"));
        // The mark holds the task's id and not its row number, so it is tied to the task itself.
        if (completing >= 0)
            pane->rowView()->setMarks(RowMarks { { pane->model()->row(completing).id } });
    }
    if (state == QLatin1String("rows-gallery")) {
        const int selected = rowWithText(*pane, QStringLiteral("Top level"));
        if (selected >= 0)
            app.navigation().setSelection(pane->model()->ref(selected));
        pane->rowView()->setHoveredRow(rowWithText(*pane, QStringLiteral("Depth one")));
        const int completing = rowWithText(*pane, QStringLiteral("Depth two"));
        if (completing >= 0)
            pane->rowView()->setMarks(RowMarks { { pane->model()->row(completing).id } });
        // Tall enough for every row.
        pane->window()->resize(860, 1250);
    }
    if (composer) {
        TaskListLogic& logic = pane->logic();
        // True opens the composer at the bottom; the top and the added state both pass false.
        logic.openComposer(state == QLatin1String("list-composer-bottom"));
        if (state == QLatin1String("list-composer-added")) {
            // A line added: the confirmation, and Show once the note was written and read again.
            logic.composer().setDraft(QStringLiteral("Book the venue !high 📅 fri"));
            // Committing comes first because it sets lastAdded(), which the loop dereferences. The
            // writes are then waited for, so that the file holds the new line before the loop
            // starts looking for the task.
            logic.commitComposer();
            app.editor().waitForFileWrites();
            QElapsedTimer waited;
            waited.start();
            // Reading the note again happens through events, so the loop alternates short rounds
            // of events, at most 20 ms each, with a refresh until the added task is found. After
            // five seconds it gives up, and the scene is returned with whatever the pane shows by
            // then.
            while (waited.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                pane->refresh();
                if (logic.findAddedTask(*logic.composer().lastAdded()))
                    break;
            }
            pane->refresh();
        } else {
            // The draft is left uncommitted, so the image shows the composer while typing.
            logic.composer().setDraft(QStringLiteral("Send the invitations 📅 tomorrow"));
        }
    }
    if (card) {
        // The card open inline on a task with a due day, a priority and a repeat; with the When popover, on a
        // task due today with tags, the popover shown where it opens under its chip.
        const bool when = state == QLatin1String("list-card-when");
        // "Review" is the mockups task, due tomorrow with a priority and a weekly repeat.
        const int row = rowWithText(*pane, when ? QStringLiteral("Draft the announcement") : QStringLiteral("Review"));
        if (row < 0) {
            problem = QStringLiteral("no row for the card");
            return nullptr;
        }
        app.navigation().setSelection(pane->model()->ref(row));
        // Selection and open card point at the same row; the refresh that follows is what makes
        // the pane build the card, so card() is checked only after it.
        app.navigation().setOpenCard(pane->model()->ref(row));
        pane->refresh();
        if (!pane->card()) {
            problem = QStringLiteral("the card did not open");
            return nullptr;
        }
        if (when) {
            // The step runs after this function has returned, so the pane is held by a guarded
            // pointer that turns null if the pane is deleted first.
            QPointer<TaskListPane> shown = pane;
            scene->setPrepare([shown] {
                if (!shown || !shown->card())
                    return;
                TaskCardView* open = shown->card();
                // Lets pending layout finish, because the chip's position is measured below.
                QCoreApplication::processEvents();
                open->toggleWhenPopover();
                WhenPopover* popover = open->whenPopover();
                if (!popover)
                    return;
                // Photographed inside the window: the popup becomes a child placed under its chip.
                QWidget* window = shown->window();
                // The point four pixels under the chip's lower left corner, in window coordinates.
                // The popover is moved back by its shadow margins so that its visible edge, not
                // its shadow, meets that point: a chip at (100, 200) of height 24 gives (100,
                // 228), and with margins of 10 the popover goes to (90, 218).
                const QPoint chip = open->whenChip()->mapTo(window, QPoint(0, open->whenChip()->height() + 4));
                popover->hide();
                // Qt::Widget drops the popup window flag, so the popover is drawn as part of the
                // window. Changing the parent leaves a widget hidden, hence the show() afterwards.
                popover->setParent(window, Qt::Widget);
                popover->adjustSize();
                popover->move(chip - QPoint(WhenPopover::shadowMargins().left(), WhenPopover::shadowMargins().top()));
                popover->show();
                popover->raise();
            });
        }
    }
    if (state == QLatin1String("rows-menu")) {
        RowsScene* raw = scene.get();
        const int row = rowWithText(*pane, QStringLiteral("Review mockups"));
        // The menu has no parent yet; the holder below takes it over. A missing row reaches the
        // caller as a null menu.
        QMenu* menu = pane->buildContextMenu(row, nullptr);
        if (!menu) {
            problem = QStringLiteral("no row for the menu");
            return nullptr;
        }
        // The menu with its Status and Priority submenus open beside it, each with the task's own checked.
        auto* holder = new ThemedBackground(ThemedBackgroundKind::Canvas, nullptr, &style);
        menu->setParent(holder, Qt::Widget);
        menu->move(16, 16);
        menu->show();
        // `x` is the left edge of the next submenu, eight pixels after the one before. With a menu
        // 200 wide the first submenu starts at 224, and if that is 150 wide, `x` ends at 382.
        int x = 16 + menu->sizeHint().width() + 8;
        int height = menu->sizeHint().height();
        for (QAction* action : menu->actions()) {
            QMenu* submenu = action->menu();
            if (!submenu)
                continue;
            submenu->setParent(holder, Qt::Widget);
            submenu->move(x, 16);
            submenu->show();
            x += submenu->sizeHint().width() + 8;
            height = std::max(height, submenu->sizeHint().height());
        }
        // The last gap of 8 plus 8 more makes a right margin of 16, like the left one; 32 is 16
        // above and 16 below the tallest menu.
        holder->resize(x + 8, height + 32);
        // This replaces the background made by makePane() and deletes the pane with it, so `pane`
        // must not be used after this line.
        raw->setWidget(holder);
        return scene;
    }
    return scene;
}

} // namespace zembra
