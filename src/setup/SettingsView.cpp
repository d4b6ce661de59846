#include "setup/SettingsView.h"

#include "app/style/Icons.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace zembra {

namespace {

// A tab page holding its content at the fixed size, centred.
QWidget* fixedPage(QWidget* content)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setFixedSize(SettingsView::kContentWidth, SettingsView::kContentHeight);
    layout->addWidget(content, 0, Qt::AlignCenter);
    return page;
}

} // namespace

SettingsView::SettingsView(
    GeneralSettingsTab::Dependencies general, std::function<QWidget*()> vaultTab, QWidget* parent)
    : QWidget(parent)
    , m_tabs(new QTabWidget(this))
{
    setWindowTitle(QStringLiteral("Settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs->setDocumentMode(true);
    layout->addWidget(m_tabs);

    m_general = new GeneralSettingsTab(std::move(general));
    m_vault = vaultTab ? vaultTab() : nullptr;
    if (!m_vault)
        m_vault = new QWidget;
    m_tabs->addTab(fixedPage(m_general), Icons::icon(QStringLiteral("gear")), QStringLiteral("General"));
    m_tabs->addTab(fixedPage(m_vault), Icons::icon(QStringLiteral("folder")), QStringLiteral("Vault"));
    setFixedSize(sizeHint());
}

} // namespace zembra
