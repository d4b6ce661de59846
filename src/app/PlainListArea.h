#pragma once

#include "app/ListArea.h"
#include "index/TaskIndex.h"

#include <QAbstractListModel>
#include <QPointer>

class QLabel;
class QListView;

namespace zembra {

// The titles of a list's rows, one line each.
class TaskTitlesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(TaskRows rows);
    const TaskRows& rows() const { return m_rows; }
    // The task a row points at.
    TaskRef ref(int row) const;
    // The first row pointing at `ref`; -1 when none does.
    int rowOf(const TaskRef& ref) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    TaskRows m_rows;
};

// The list area until the list views exist: the active list's title over a read-only list of its task titles.
class PlainListArea : public ListArea {
    Q_OBJECT
public:
    PlainListArea(AppState& state, StyleState& style, QWidget* parent = nullptr);
    QListView* view() const { return m_view; }
    QLabel* titleLabel() const { return m_title; }
    TaskTitlesModel* model() const { return m_model; }
    // Reads the active list now (the event loop does it after each change otherwise).
    void reload();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void schedule();
    void showSelection();
    void applyStyle();

    AppState& m_state;
    QPointer<StyleState> m_style;
    QLabel* m_title;
    QListView* m_view;
    TaskTitlesModel* m_model;
    bool m_pending = false;
    bool m_syncingSelection = false;
};

} // namespace zembra
