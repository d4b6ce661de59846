#pragma once

#include "app/ListSwitcherModel.h"
#include "app/style/Components.h"

class QLineEdit;
class QListView;

namespace zembra {

// The list switcher: a 480-point palette over a dimmed window with a filter field and the shown lists. It draws
// and forwards input; what is shown and chosen is the model's. Choosing a list emits `listChosen`; Escape, a
// click beside the palette or a choice emit `closeRequested`.
class ListSwitcherOverlay : public StyledWidget {
    Q_OBJECT
public:
    explicit ListSwitcherOverlay(QWidget* parent = nullptr, StyleState* style = nullptr);

    ListSwitcherModel& model() { return m_model; }
    QLineEdit* field() const { return m_field; }
    QListView* view() const { return m_view; }
    // The palette's rectangle in the overlay.
    QRect panelRect() const;

    void setLists(const QList<TaskList>& lists) { m_model.setLists(lists); }
    // Each showing starts with an empty query, the first row highlighted and the field focused.
    void present();
    // Chooses the highlighted list (nothing when the highlight is on no row).
    void chooseHighlighted();

    static constexpr int kPanelWidth = 480;
    static constexpr int kMaxListHeight = 320;
    static constexpr int kRowHeight = 34;

Q_SIGNALS:
    void listChosen(const zembra::TaskList& list);
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void styleChanged() override;

private:
    void layoutPanel();

    ListSwitcherModel m_model;
    QWidget* m_panel;
    QLineEdit* m_field;
    QListView* m_view;
};

} // namespace zembra
