#include "app/PlanSheetHost.h"

#include "app/MainWindowRules.h"

#include <QDialog>
#include <QVBoxLayout>

namespace zembra {

PlanSheetHost::PlanSheetHost(QWidget* window, Review review, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_review(std::move(review))
{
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
    const bool presented = m_review.isPresented && m_review.isPresented();
    if (presented && !isShown()) {
        delete m_dialog.data();
        m_dialog = new QDialog(m_window);
        m_dialog->setObjectName(QStringLiteral("planSheet"));
        m_dialog->setWindowModality(Qt::WindowModal);
        m_dialog->setWindowTitle(QStringLiteral("Plan Today"));
        auto* layout = new QVBoxLayout(m_dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        if (m_review.makeContent) {
            if (QWidget* content = m_review.makeContent())
                layout->addWidget(content);
        }
        connect(m_dialog, &QDialog::finished, this, [this] {
            if (!m_closing)
                sheetWentAway();
        });
        m_dialog->open();
    } else if (!presented && isShown()) {
        m_closing = true;
        m_dialog->close();
        m_closing = false;
        sheetWentAway();
    }
}

void PlanSheetHost::sheetWentAway()
{
    if (m_review.isPresented && m_review.isPresented() && m_review.setPresented)
        m_review.setPresented(false);
    if (m_review.progress && m_review.discard) {
        const auto [index, queued] = m_review.progress();
        if (!keepsPlanReviewOnDismiss(index, queued))
            m_review.discard();
    }
}

} // namespace zembra
