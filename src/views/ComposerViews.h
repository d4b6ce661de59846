#pragma once

#include "app/style/Components.h"
#include "engine/TaskModel.h"
#include "views/ComposerModel.h"

#include <QAbstractButton>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zembra {

// The inline composer's card: an empty ring, the one-line field bound to the model's draft, and under it the
// hint or, after a line was added, "Added to …" with a Show button when the list shows the new task. Return
// commits, Escape closes, and losing the focus with nothing typed closes. Texts are plain.
class ComposerCard : public StyledWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<QString()> destination;
        std::function<std::optional<TaskItem>(const QString&)> addedTask;
        std::function<void()> onCommit;
        std::function<void()> onClose;
        std::function<void(const TaskRef&)> onShow;
    };
    ComposerCard(ComposerModel& model, Hooks hooks, QWidget* parent = nullptr, StyleState* style = nullptr);

    QLineEdit* field() const { return m_field; }
    QLabel* caption() const { return m_caption; }
    QPushButton* showButton() const { return m_show; }
    // Reads the confirmation line and the Show button again (the list's tasks changed).
    void updateCaption();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void styleChanged() override;

private:
    ComposerModel& m_model;
    Hooks m_hooks;
    QLineEdit* m_field;
    QLabel* m_caption;
    QPushButton* m_show;
    std::optional<TaskRef> m_shown;
};

// The composer card's two shadows, drawn by a widget of `host` laid over everything in it (the card's own
// parents are too small to hold them): it follows the card's place and visibility, paints nothing over the card
// itself and lets every click through. Make it once the card sits in its place under the host.
class ComposerShadow : public QWidget {
    Q_OBJECT
public:
    ComposerShadow(ComposerCard* card, QWidget* host);
    // How far the shadows reach beyond the card (left, top, right, bottom).
    static QMargins reach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<ComposerCard> m_card;
};

// The "New Task" button at the foot of the list, with its key hint.
class NewTaskRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit NewTaskRow(QWidget* parent = nullptr, StyleState* style = nullptr);
    QSize sizeHint() const override;
    // The key hint shows only where it and the label both fit.
    bool showsKeyHint() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF keyHintRect() const;
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }
    QPointer<StyleState> m_style;
    bool m_hovered = false;
};

// The foot of the list: a hairline, the New Task row, and the composer card while it is open at the bottom.
class NewTaskBar : public StyledWidget {
    Q_OBJECT
public:
    NewTaskBar(ComposerModel& model, ComposerCard* card, QWidget* parent = nullptr, StyleState* style = nullptr);
    NewTaskRow* row() const { return m_row; }

Q_SIGNALS:
    void openRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    ComposerModel& m_model;
    ComposerCard* m_card;
    NewTaskRow* m_row;
};

} // namespace zembra
