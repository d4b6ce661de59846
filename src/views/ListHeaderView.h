#pragma once

#include "app/style/Components.h"
#include "views/ListHeader.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <utility>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace zembra {

class ProgressPie;

// A small symbol button of the list's toolbar (28 × 26, the symbol in the secondary colour, with press give).
class ToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarButton(QString symbol, const QString& toolTip, const QString& accessibleName, QWidget* parent = nullptr,
        StyleState* style = nullptr);
    QSize sizeHint() const override { return { 28, 26 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QPointer<StyleState> m_style;
    QString m_symbol;
    GivePress m_give;
};

// The list's header: its icon, title and counts line, with the New Task and Search buttons at the top right.
class ListHeaderView : public StyledWidget {
    Q_OBJECT
public:
    explicit ListHeaderView(QWidget* parent = nullptr, StyleState* style = nullptr);

    void setHeader(const QString& title, const ListHeader::HeaderIcon& icon, const QString& countsLine);
    void setButtons(const ListHeader::ToolbarButtons& buttons);

    QLabel* titleLabel() const { return m_title; }
    QLabel* countsLabel() const { return m_counts; }
    ToolbarButton* newTaskButton() const { return m_newTask; }
    ToolbarButton* searchButton() const { return m_search; }

Q_SIGNALS:
    void newTaskRequested();
    void searchRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void styleChanged() override;

private:
    QRectF iconRect() const;

    ListHeader::HeaderIcon m_icon;
    QLabel* m_title;
    QLabel* m_counts;
    ToolbarButton* m_newTask;
    ToolbarButton* m_search;
};

// A tag of the shown tasks with its count: a capsule, filled with the accent when it is the tag filter.
class TagChip : public QAbstractButton {
    Q_OBJECT
public:
    TagChip(QString tag, int count, bool active, QWidget* parent = nullptr, StyleState* style = nullptr);
    const QString& tag() const { return m_tag; }
    bool isActive() const { return m_active; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QPointer<StyleState> m_style;
    QString m_tag;
    int m_count;
    bool m_active;
};

// The search field row (symbol, field, close button) and, under it, the row of tag chips with "Clear" while a
// tag filter is set. Escape in the field and the close button ask to close the search.
class SearchBar : public StyledWidget {
    Q_OBJECT
public:
    explicit SearchBar(QWidget* parent = nullptr, StyleState* style = nullptr);

    QLineEdit* field() const { return m_field; }
    QAbstractButton* closeButton() const { return m_close; }
    QAbstractButton* clearButton() const { return m_clear; }
    QList<TagChip*> chips() const { return m_chips; }
    bool showsChipRow() const;

    // Sets the field's text without announcing an edit.
    void setQuery(const QString& query);
    // The chips for the tags (most used first) and the active filter.
    void setTags(const QList<std::pair<QString, int>>& tags, const std::optional<QString>& filter);

Q_SIGNALS:
    void queryEdited(const QString& query);
    void closeRequested();
    void tagToggled(const QString& tag);
    void clearTagFilterRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void styleChanged() override;

private:
    QRectF fieldRowRect() const;

    QLineEdit* m_field;
    QAbstractButton* m_close;
    QWidget* m_chipRow;
    QScrollArea* m_chipScroll = nullptr;
    QHBoxLayout* m_chipLayout;
    QAbstractButton* m_clear;
    QList<TagChip*> m_chips;
};

} // namespace zembra
