/*
 * Builds a fixed-size window from a self-painted tab bar above a stack of pages. A tab and its
 * page share one index, so the bar's currentChanged signal drives the stack directly, and pages
 * and tabs must be added in the same order. The tab's data holds the name of its icon, which the
 * bar reads when it paints. The window, strip and bar take their colours from one StyleState; its
 * changed signal runs restyle, which rebuilds the palettes and repaints the strip and bar.
 */
#include "setup/SettingsView.h"

#include "app/style/Icons.h"
#include "app/style/StyleState.h"
#include "app/style/Tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zembra {

namespace {

// A tab page holding its content at the fixed size, centred.
QWidget* fixedPage(QWidget* content)
{
    // The page starts without a parent: adding it to the stack gives it one, and the layout makes
    // the content the page's child, so the window ends up owning both.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setFixedSize(SettingsView::kContentWidth, SettingsView::kContentHeight);
    layout->addWidget(content, 0, Qt::AlignCenter);
    return page;
}

// The full height of a tab, which takes clicks throughout; the rounded row painted in it is 40 - 2
// * 6 = 28 high.
constexpr int kBarHeight = 40;
constexpr int kTabInsetX = 8; // the first tab's distance from the window's edge, as in the sidebar
constexpr int kTabPaddingX = 12;
constexpr int kTabPaddingY = 6;
constexpr int kIconSize = 15;
constexpr int kIconGap = 6;
constexpr qreal kTabRadius = 7;

// The tabs as rounded rows on the sidebar's colour: the current one filled like the sidebar's active row,
// a hovered one like a hovered row.
class SettingsTabBar : public QTabBar {
public:
    explicit SettingsTabBar(StyleState* style)
        : m_style(style)
    {
        setDrawBase(false);
        setExpanding(false);
        // Without tracking, move events arrive only while a button is held, and hovering would
        // show nothing.
        setMouseTracking(true);
        setFont(makeFont(FontToken::bodyText));
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        // The width has to cover what paintEvent draws. A label 40 wide needs 12 * 2 + 15 + 6 + 40
        // = 85, and 93 in the first tab, which also carries the inset.
        const int text = fontMetrics().horizontalAdvance(tabText(index));
        return { kTabPaddingX * 2 + kIconSize + kIconGap + text + (index == 0 ? kTabInsetX : 0), kBarHeight };
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // tabAt gives -1 beyond the last tab, which clears the hover just as leaving the bar does.
        setHovered(tabAt(event->position().toPoint()));
        QTabBar::mouseMoveEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        setHovered(-1);
        QTabBar::leaveEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Appearance appearance = m_style->appearance();
        for (int i = 0; i < count(); ++i) {
            QRectF rect = tabRect(i);
            // Only the drawing moves in; the inset still belongs to the first tab's rectangle, so
            // a click at the very edge picks that tab.
            if (i == 0)
                rect.setLeft(rect.left() + kTabInsetX);
            rect.adjust(2, kTabPaddingY, -2, -kTabPaddingY);
            const bool current = i == currentIndex();
            QColor fill = Qt::transparent;
            if (current)
                fill = ColorToken::selectionFill().resolve(appearance);
            else if (i == m_hovered)
                fill = ColorToken::hoverFill().resolve(appearance);
            // A tab neither current nor hovered keeps the transparent colour, alpha 0, and the
            // strip behind it shows. A tab that is both takes the current fill.
            if (fill.alpha() > 0) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawRoundedRect(rect, kTabRadius, kTabRadius);
            }
            if (current && hasFocus()) {
                // The label's colour: the accent does not stand out enough on the sidebar's grey in every theme.
                painter.setPen(QPen(m_style->ink(Ink::SidebarLabel), 2));
                painter.setBrush(Qt::NoBrush);
                // A 2-point pen straddles its path, so moving the path in by 1 keeps the ring
                // inside the row, and the smaller radius keeps the corners parallel.
                painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), kTabRadius - 1, kTabRadius - 1);
            }
            // The 2 taken off undoes the row's 2-point side inset: the icon starts 2 + 12 - 2 = 12
            // from the tab's edge, as tabSizeHint reckons.
            const qreal iconX = rect.left() + kTabPaddingX - 2;
            const QColor iconColor = m_style->ink(current ? Ink::SidebarLabel : Ink::SidebarSecondary);
            Icons::paint(painter, QPointF(iconX + kIconSize / 2.0, rect.center().y()), kIconSize,
                tabData(i).toString(), iconColor);
            QFont font = this->font();
            if (current)
                font.setWeight(QFont::DemiBold);
            painter.setFont(font);
            painter.setPen(m_style->ink(Ink::SidebarLabel));
            // The text area runs 15 + 6 = 21 past the row's right edge, room for the current
            // label, which is drawn heavier than the weight tabSizeHint measured.
            const QRectF textRect(iconX + kIconSize + kIconGap, rect.top(), rect.right() - iconX, rect.height());
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, tabText(i));
        }
    }

private:
    void setHovered(int index)
    {
        // Mouse moves within one tab stop here and cause no repaint.
        if (index == m_hovered)
            return;
        m_hovered = index;
        update();
    }

    StyleState* m_style;
    int m_hovered = -1;
};

// The strip holding the tab bar: the sidebar's colour across the whole width, a hairline under it.
class TabStrip : public QWidget {
public:
    TabStrip(StyleState* style, QTabBar* bar)
        : m_style(style)
    {
        auto* layout = new QHBoxLayout(this);
        // The bottom point stays free for the hairline; the bar is a child and would paint over
        // it.
        layout->setContentsMargins(0, 0, 0, 1);
        layout->setSpacing(0);
        layout->addWidget(bar);
        layout->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const Appearance appearance = m_style->appearance();
        painter.fillRect(rect(), ColorToken::sidebarBackground().resolve(appearance));
        painter.fillRect(QRect(0, height() - 1, width(), 1), ColorToken::hairline().resolve(appearance));
    }

private:
    StyleState* m_style;
};

} // namespace

// Initialisation follows the header's order: the style is settled first, because the tab bar's
// constructor takes it.
SettingsView::SettingsView(
    GeneralSettingsTab::Dependencies general, std::function<QWidget*()> vaultTab, QWidget* parent)
    : QWidget(parent)
    , m_style(general.style ? general.style : &StyleState::shared())
    , m_tabs(new SettingsTabBar(m_style))
    , m_pages(new QStackedWidget)
{
    setWindowTitle(QStringLiteral("Settings"));
    // Closing deletes the window, so it must live on the heap, and a pointer kept to it or its
    // tabs is dead after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_strip = new TabStrip(m_style, m_tabs);
    layout->addWidget(m_strip);
    layout->addWidget(m_pages);
    connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);

    // The style was read from these dependencies in the initialiser list; from here on they are
    // moved away.
    m_general = new GeneralSettingsTab(std::move(general));
    // Calling an empty std::function throws, hence the test. A maker that returns null also ends
    // in the empty page.
    m_vault = vaultTab ? vaultTab() : nullptr;
    if (!m_vault)
        m_vault = new QWidget;
    // Each page goes in before its tab: the first addTab makes tab 0 current and emits
    // currentChanged, and page 0 must already be there.
    m_pages->addWidget(fixedPage(m_general));
    m_tabs->addTab(QStringLiteral("General"));
    m_tabs->setTabData(0, QStringLiteral("gear"));
    m_pages->addWidget(fixedPage(m_vault));
    m_tabs->addTab(QStringLiteral("Vault"));
    m_tabs->setTabData(1, QStringLiteral("folder"));
    // The size hint counts the strip and the pages, so it can be frozen only once both are filled.
    setFixedSize(sizeHint());
    connect(m_style, &StyleState::changed, this, &SettingsView::restyle);
    restyle();
}

void SettingsView::restyle()
{
    // The window around the tabs in the style's light or dark colours; the tabs' content draws itself.
    const Appearance appearance = m_style->appearance();
    // Starting from the present palette leaves the roles not named below as they were.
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
    // The strip and the bar look up their colours in the StyleState while painting, so both are
    // told to repaint.
    m_strip->update();
    m_tabs->update();
}

} // namespace zembra
