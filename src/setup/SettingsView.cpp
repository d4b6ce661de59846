#include "setup/SettingsView.h"

#include "app/style/Icons.h"
#include "app/style/StyleState.h"
#include "app/style/Tokens.h"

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
    , m_style(general.style ? general.style : &StyleState::shared())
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
    connect(m_style, &StyleState::changed, this, &SettingsView::restyle);
    restyle();
}

void SettingsView::restyle()
{
    // The window around the tabs in the style's light or dark colours; the tabs' content draws itself.
    const Appearance appearance = m_style->appearance();
    QPalette palette = this->palette();
    const QColor canvas = ColorToken::canvas().resolve(appearance);
    const QColor ink = ColorToken::ink().resolve(appearance);
    for (QPalette::ColorRole role : { QPalette::Window, QPalette::Button, QPalette::Base })
        palette.setColor(role, canvas);
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text })
        palette.setColor(role, ink);
    palette.setColor(QPalette::Light, ColorToken::sidebarBackground().resolve(appearance));
    palette.setColor(QPalette::Mid, ColorToken::muted().resolve(appearance));
    palette.setColor(QPalette::Dark, ColorToken::muted().resolve(appearance));
    m_tabs->setPalette(palette);
    setPalette(palette);
    m_tabs->setTabIcon(0, Icons::icon(QStringLiteral("gear"), ink));
    m_tabs->setTabIcon(1, Icons::icon(QStringLiteral("folder"), ink));
}

} // namespace zembra
