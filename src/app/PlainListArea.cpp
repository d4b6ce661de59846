/*
 * Shows the active list's title over its task titles and keeps the view's current row and the
 * navigation's selection in step, in both directions. Changes to the lists, the index, the search
 * or the tag filter queue one reload, which replaces the model's rows and then finds the selected
 * task again by file and line. A flag marks the selection changes made here, so they are not sent
 * back to the navigation as the user's choice.
 */
#include "app/PlainListArea.h"

#include "app/style/StyleState.h"
#include "state/AppState.h"
#include "state/ListTitles.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

namespace zembra {

void TaskTitlesModel::setRows(TaskRows rows)
{
    // A reset makes the view drop its current row and selection, which is why reload() restores
    // them afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Turns a position, which means nothing after the next reload, into a file and line. The row must
// be within the model's rows.
TaskRef TaskTitlesModel::ref(int row) const
{
    const TaskBlock& block = m_rows.block(row);
    return { block.url(), block.line(m_rows.task(row)) };
}

int TaskTitlesModel::rowOf(const TaskRef& ref) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        const TaskBlock& block = m_rows.block(row);
        // The line numbers are compared first, so the URLs are compared only where the lines
        // agree.
        if (block.line(m_rows.task(row)) == ref.lineIndex && block.url() == ref.fileURL)
            return int(row);
    }
    return -1;
}

int TaskTitlesModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: the rows belong to the invalid root index, and a task has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TaskTitlesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_rows.block(index.row()).text(m_rows.task(index.row())).toString();
    return {};
}

PlainListArea::PlainListArea(AppState& state, StyleState& style, QWidget* parent)
    : ListArea(parent)
    , m_state(state)
    , m_style(&style)
    , m_title(new QLabel(this))
    , m_view(new QListView(this))
    , m_model(new TaskTitlesModel(this))
{
    setObjectName(QStringLiteral("plainListArea"));
    m_title->setObjectName(QStringLiteral("listTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_view->setObjectName(QStringLiteral("taskTitles"));
    m_view->setModel(m_model);
    m_view->setFrameShape(QFrame::NoFrame);
    // The view can measure one row and reuse its size, as the titles are single lines in one font.
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->setSpacing(2);
    // Leaves the viewport unfilled, so the canvas colour painted by paintEvent() shows behind the
    // rows.
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 22, 20, 0);
    layout->setSpacing(12);
    layout->addWidget(m_title);
    layout->addWidget(m_view, 1);

    // Has to follow setModel(), which gives the view a new selection model; a connection to an
    // earlier one would hear nothing.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& index) {
        if (m_syncingSelection || !index.isValid())
            return;
        m_state.navigation().setSelection(m_model->ref(index.row()));
    });
    for (auto signal : { &ListReader::listsChanged, &ListReader::indexInputsChanged, &ListReader::searchQueryChanged,
             &ListReader::tagFilterChanged })
        connect(&m_state.listReader(), signal, this, &PlainListArea::schedule);
    connect(&m_state, &AppState::tasksByFileChanged, this, &PlainListArea::schedule);
    connect(&m_state.navigation(), &Navigation::activeListIdChanged, this, &PlainListArea::schedule);
    connect(&m_state.navigation().selection(), &TaskRefState::refChanged, this, &PlainListArea::showSelection);
    connect(&style, &StyleState::changed, this, &PlainListArea::applyStyle);
    applyStyle();
    reload();
}

// Gathers bursts: if three signals arrive in one turn of the event loop, the first queues a reload
// and the other two return at once.
void PlainListArea::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    // Queued, so the reload runs after the code that sent the signal is done. With this object as
    // context the call is dropped if the area is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pending)
                reload();
        },
        Qt::QueuedConnection);
}

void PlainListArea::reload()
{
    // Also cancels a reload still in the queue, which checks the flag before running. A change
    // from here on can queue a new one.
    m_pending = false;
    const std::optional<TaskList> list = m_state.listReader().currentList();
    m_title->setText(list ? listTitle(*list) : QString());
    m_syncingSelection = true;
    // Without a current list the title is blank and the model has no rows. The flag around the
    // reset keeps the lost current row from reaching the navigation.
    m_model->setRows(list ? m_state.listReader().activeTasks() : TaskRows());
    m_syncingSelection = false;
    showSelection();
}

void PlainListArea::showSelection()
{
    const std::optional<TaskRef>& ref = m_state.navigation().selection().ref();
    // -1 stands for both no selection and a selected task that this list does not hold; the view
    // then shows none, while the navigation keeps its selection.
    const int row = ref ? m_model->rowOf(*ref) : -1;
    // Without the flag, setting the current row would be written back to the navigation.
    m_syncingSelection = true;
    if (row < 0)
        m_view->selectionModel()->clear();
    else
        m_view->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
}

void PlainListArea::applyStyle()
{
    // The style is a guarded pointer: once it is destroyed, the last fonts and colours stay.
    if (!m_style)
        return;
    m_title->setFont(makeFont(FontToken::listTitle));
    m_view->setFont(makeFont(FontToken::rowText));
    QPalette palette = m_view->palette();
    const QColor ink = m_style->color(ColorToken::ink());
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, m_style->color(ColorToken::selectionFill()));
    // Same ink as unselected rows, so selecting a row changes its background and not its text.
    palette.setColor(QPalette::HighlightedText, ink);
    m_view->setPalette(palette);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, ink);
    m_title->setPalette(titlePalette);
    update();
}

void PlainListArea::paintEvent(QPaintEvent*)
{
    if (!m_style)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_style->color(ColorToken::canvas()));
}

ListAreaFactory plainListAreaFactory()
{
    return [](AppState& state, StyleState& style, QWidget* parent) -> ListArea* {
        return new PlainListArea(state, style, parent);
    };
}

} // namespace zembra
