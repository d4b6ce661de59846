/*
 * Shows one task as plain labels on a two-page stack: an empty state, and a scrollable page with
 * the note, the text and one row per field. The constructor builds both pages once and connects
 * the selection's and the task table's change signals to refresh(). That method picks the page,
 * rewrites the labels, rebuilds the field rows and ends in styleChanged(), which colours what was
 * just built.
 */
#include "app/TaskDetailPanel.h"

#include "state/AppState.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zembra {

namespace {

// Forces plain text because QLabel otherwise guesses the format: a task text such as "<b>milk</b>"
// would turn bold instead of showing its characters.
QLabel* plainLabel(const QString& text, const FontSpec& font, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(makeFont(font));
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

TaskDetailPanel::TaskDetailPanel(AppState& state, DetailHost host, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_state(state)
    , m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("taskDetailPanel"));
    const EmptyStateText empty = noTaskSelectedText(host);
    // Made without a parent; adding it to the stack below reparents it to this panel, which then
    // deletes it.
    m_empty = new EmptyStateView(empty.title, empty.message, std::nullopt, std::nullopt, nullptr, style);
    m_empty->setObjectName(QStringLiteral("noTaskSelected"));
    m_stack->addWidget(m_empty);

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    m_note = plainLabel(QString(), FontToken::caption);
    m_note->setObjectName(QStringLiteral("taskNote"));
    m_text = plainLabel(QString(), FontToken::cardTitle);
    m_text->setObjectName(QStringLiteral("taskText"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fields = new QWidget;
    m_fieldsLayout = new QVBoxLayout(m_fields);
    m_fieldsLayout->setContentsMargins(0, 8, 0, 0);
    m_fieldsLayout->setSpacing(6);
    layout->addWidget(m_note);
    layout->addWidget(m_text);
    layout->addWidget(m_fields);
    layout->addStretch(1);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so long texts wrap instead of making the page scroll
    // sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(page);
    page->setObjectName(QStringLiteral("taskDetailPage"));
    page->setAutoFillBackground(true);
    m_stack->addWidget(m_scroll);

    connect(&m_state.selection(), &TaskRefState::refChanged, this, &TaskDetailPanel::refresh);
    connect(&m_state, &AppState::tasksByFileChanged, this, &TaskDetailPanel::refresh);
    refresh();
}

void TaskDetailPanel::refresh()
{
    const std::optional<TaskItem> task = m_state.selectedTask();
    m_showsTask = task.has_value();
    // The labels and rows keep the previous task's content here; they are merely hidden, and the
    // next task overwrites them.
    if (!task) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_note->setText(taskNoteName(*task));
    m_text->setText(task->text);
    // A layout item does not own its widget, so both are deleted; the row takes its two labels
    // along. takeAt() returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_fieldsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [label, value] : taskDetailFields(*task)) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        QLabel* name = plainLabel(label, FontToken::caption);
        name->setObjectName(QStringLiteral("fieldName"));
        name->setWordWrap(false);
        // One fixed width for the names makes the values line up in a column across separate row
        // layouts.
        name->setFixedWidth(72);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QLabel* text = plainLabel(value, FontToken::bodyText);
        text->setObjectName(QStringLiteral("fieldValue"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rowLayout->addWidget(name, 0, Qt::AlignTop);
        rowLayout->addWidget(text, 1);
        m_fieldsLayout->addWidget(row);
    }
    // New rows start with the default palette, so the colours must be applied after each rebuild.
    styleChanged();
    m_stack->setCurrentWidget(m_scroll);
}

void TaskDetailPanel::styleChanged()
{
    QPalette canvas = m_scroll->palette();
    canvas.setColor(QPalette::Window, color(ColorToken::canvas()));
    canvas.setColor(QPalette::Base, color(ColorToken::canvas()));
    m_scroll->setPalette(canvas);
    m_scroll->widget()->setPalette(canvas);
    setTextColor(m_note, color(ColorToken::inkSecondary()));
    setTextColor(m_text, color(ColorToken::ink()));
    // The search is recursive, so it reaches labels inside the row widgets; the object name set in
    // refresh() tells names from values.
    for (QLabel* label : m_fields->findChildren<QLabel*>()) {
        const bool isName = label->objectName() == QLatin1String("fieldName");
        setTextColor(label, color(isName ? ColorToken::inkSecondary() : ColorToken::ink()));
    }
}

void TaskDetailPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), color(ColorToken::canvas()));
}

} // namespace zembra
