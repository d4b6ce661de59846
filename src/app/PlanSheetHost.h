#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

class QWidget;

namespace zembra {

// Presents the plan-today sheet: a window-modal dialog over the main window, shown while the review is
// presented. However the sheet goes away (the user closes it, or the presented flag is cleared), a review whose
// every queued task was handled is discarded and an unfinished one is kept. The plan review supplies the flag,
// its progress and the sheet's content.
class PlanSheetHost : public QObject {
    Q_OBJECT
public:
    struct Review {
        std::function<bool()> isPresented;
        std::function<void(bool)> setPresented;
        // (index, number of queued tasks)
        std::function<std::pair<int, int>()> progress;
        std::function<void()> discard;
        // The sheet's content, made fresh on each showing.
        std::function<QWidget*()> makeContent;
    };

    PlanSheetHost(QWidget* window, Review review, QObject* parent = nullptr);
    ~PlanSheetHost() override;

    // Shows or hides the sheet as the presented flag says; call after every change of the flag.
    void sync();
    QDialog* dialog() const { return m_dialog; }
    bool isShown() const;

private:
    void sheetWentAway();

    QPointer<QWidget> m_window;
    Review m_review;
    QPointer<QDialog> m_dialog;
    bool m_closing = false;
};

} // namespace zembra
