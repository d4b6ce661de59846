#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace zembra {

class PlanReviewController;

// Presents the plan-today sheet: a window-modal dialog over the main window, shown while the review is
// presented. Every way the sheet goes away (its Close, Escape, the dialog's own close button) ends in the
// review's close, which keeps an unfinished review and discards a finished one; when the review stops being
// presented by other means (another vault), the dialog just goes.
class PlanSheetHost : public QObject {
    Q_OBJECT
public:
    // The sheet's content, made fresh on each showing.
    using ContentFactory = std::function<QWidget*()>;

    PlanSheetHost(QWidget* window, PlanReviewController& plan, ContentFactory makeContent, QObject* parent = nullptr);
    ~PlanSheetHost() override;

    // Shows or hides the sheet as the presented flag says (done by itself on every change of the flag).
    void sync();
    QDialog* dialog() const { return m_dialog; }
    bool isShown() const;

private:
    void sheetWentAway();

    QPointer<QWidget> m_window;
    PlanReviewController& m_plan;
    ContentFactory m_makeContent;
    QPointer<QDialog> m_dialog;
    bool m_closing = false;
};

} // namespace zembra
