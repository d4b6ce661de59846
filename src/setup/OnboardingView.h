#pragma once

#include "app/style/Components.h"
#include "setup/OnboardingFlow.h"
#include "setup/RunsLabel.h"
#include "setup/StepDots.h"

#include <QPointer>
#include <QLabel>
#include <QLineEdit>

class QLabel;
class QLineEdit;
class QBoxLayout;

namespace zembra {

// The first-run flow on screen: the aurora backdrop, a band kept clear of the title bar, and the current step
// drawn from OnboardingFlow. Buttons and keys are forwarded to the flow; Return runs the step's default action
// (in the first-task field: adds the task when there is text). The hosting window's title and size are the
// host's business.
class OnboardingView : public AuroraBackground {
    Q_OBJECT
public:
    OnboardingView(OnboardingFlow::Services services, std::function<void()> onFinish, QWidget* parent = nullptr,
        StyleState* style = nullptr);

    OnboardingFlow& flow() { return *m_flow; }
    // The page of the current step.
    QWidget* page() const { return m_page; }
    StepDots* stepDots() const { return m_dots; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void styleChanged() override;

private:
    void rebuild();
    void refresh();
    QWidget* buildWelcome();
    QWidget* buildLocation();
    QWidget* buildFound();
    QWidget* buildFirstTask();
    QWidget* buildAllSet();
    QWidget* stepHeader(const QString& title, RunsLabel* subtitle);
    QWidget* bottomBar(int step, const QList<QWidget*>& buttons);
    QWidget* heroPage(const QString& art, const QString& title, QWidget* content, int step);
    AuroraButton* button(const QString& name, const QString& title, bool prominent, bool large);
    QLabel* label(const QString& name, const QString& text, const FontSpec& font, const DynamicColor& color);

    OnboardingFlow* m_flow;
    QBoxLayout* m_pageLayout;
    QPointer<QWidget> m_page;
    QPointer<StepDots> m_dots;
    bool m_started = false;
    AppTheme m_builtTheme;
    Appearance m_builtAppearance;

    // The parts of the current page that follow the flow.
    struct Live {
        QPointer<RunsLabel> foundSubtitle;
        QList<QPointer<Stat>> stats; // notes, open, due today
        QPointer<QLineEdit> field;
        QPointer<QLabel> fileName;
        QPointer<QLabel> previewLine;
        QPointer<QLabel> error;
        QPointer<AuroraButton> addTask;
        QPointer<AuroraButton> skip;
        QPointer<RunsLabel> readyLine;
        QPointer<QLabel> hotkeyLine;
        std::optional<QString> badge; // the Obsidian tile's badge as built
    } m_live;
};

} // namespace zembra
