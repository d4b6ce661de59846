#include "app/PlanSheetHost.h"

#include "planning/PlanReviewController.h"

#include <QDialog>
#include <QVBoxLayout>

namespace zembra {

PlanSheetHost::PlanSheetHost(QWidget* window, PlanReviewController& plan, ContentFactory makeContent, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_plan(plan)
    , m_makeContent(std::move(makeContent))
{
    connect(&m_plan, &PlanReviewController::isPlanReviewPresentedChanged, this, &PlanSheetHost::sync);
}

PlanSheetHost::~PlanSheetHost()
{
    m_closing = true;
    delete m_dialog.data();
}

bool PlanSheetHost::isShown() const
{
    return m_dialog && m_dialog->isVisible();
}

void PlanSheetHost::sync()
{
    const bool presented = m_plan.isPlanReviewPresented();
    if (presented && !isShown()) {
        delete m_dialog.data();
        m_dialog = new QDialog(m_window);
        m_dialog->setObjectName(QStringLiteral("planSheet"));
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setWindowTitle(QStringLiteral("Plan Today"));
        auto* layout = new QVBoxLayout(m_dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        // The dialog takes the content's size, and follows it as the content grows or shrinks.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        if (m_makeContent) {
            if (QWidget* content = m_makeContent())
                layout->addWidget(content);
        }
        connect(m_dialog, &QDialog::finished, this, [this] {
            if (!m_closing)
                sheetWentAway();
        });
        m_dialog->open();
    } else if (!presented && m_dialog) {
        m_closing = true;
        m_dialog->close();
        m_dialog->deleteLater();
        m_closing = false;
    }
}

void PlanSheetHost::sheetWentAway()
{
    // The dialog closed itself (its close button, or a key it handles): the review closes as its Close does.
    if (m_plan.isPlanReviewPresented())
        m_plan.closePlanReview();
    if (m_dialog)
        m_dialog->deleteLater();
}

} // namespace zembra
