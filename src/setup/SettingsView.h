#pragma once

#include "setup/GeneralSettingsTab.h"

#include <QWidget>
#include <functional>

class QStackedWidget;
class QTabBar;

namespace zembra {

class StyleState;

// The settings window: the General and Vault tabs, each showing 500 × 400 points of content. The Vault tab's
// widget comes from the window's maker.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 500;
    static constexpr int kContentHeight = 400;

    // `vaultTab` makes the Vault tab's content (parented by the window); none: an empty page.
    SettingsView(
        GeneralSettingsTab::Dependencies general, std::function<QWidget*()> vaultTab, QWidget* parent = nullptr);

    QTabBar* tabs() const { return m_tabs; }
    GeneralSettingsTab* generalTab() const { return m_general; }
    QWidget* vaultTab() const { return m_vault; }

private:
    void restyle();
    StyleState* m_style;
    QTabBar* m_tabs;
    QStackedWidget* m_pages;
    QWidget* m_strip = nullptr;
    GeneralSettingsTab* m_general;
    QWidget* m_vault;
};

} // namespace zembra
