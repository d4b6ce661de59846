/*
 * Builds one tall page that shows the style kit's tokens, components, symbols and illustrations
 * under section titles. buildGallery() stacks the sections from top to bottom: components are real
 * widgets, while swatches, font samples, symbols, illustrations and pies are drawn by functions
 * handed to a PaintBox. Those functions run again at each repaint and resolve token colours for
 * the appearance of that moment, whereas plain labels and pills get colours resolved once, during
 * the build. The pies keep a reference to the StyleState, so it must outlive the page.
 */
#include "Gallery.h"

#include "app/style/Art.h"
#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "app/style/NotePalette.h"
#include "app/style/StyleState.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace zembra {

namespace {

// A titled block of the gallery.
QWidget* section(const QString& title, QWidget* body, StyleState& style)
{
    // The box starts without a parent. Its layout makes it the parent of the label and the body,
    // and the column that takes the box then owns all three.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setFont(makeFont(FontToken::sectionTitle));
    QPalette palette = label->palette();
    // A plain QLabel knows nothing of the style, so its colour is resolved here, for the
    // appearance at build time.
    palette.setColor(QPalette::WindowText, ColorToken::inkSecondary().resolve(style.appearance()));
    label->setPalette(palette);
    layout->addWidget(label);
    layout->addWidget(body);
    return box;
}

// Paints with a function over the widget's rectangle.
class PaintBox : public StyledWidget {
public:
    // The size is fixed to what the function draws, because the widget cannot measure it. Anything
    // drawn beyond that is clipped, so a caller whose table grows must ask for a larger size.
    PaintBox(QSize size, std::function<void(QPainter&, const QRectF&, Appearance)> paint, StyleState& style)
        : StyledWidget(nullptr, &style)
        , m_paint(std::move(paint))
    {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The appearance is read at each paint and passed on, so the function should not remember
        // one from the build.
        m_paint(p, rect(), appearance());
    }

private:
    // Called for as long as the widget lives, long after the function that built it has returned:
    // whatever it captures by reference must last as long.
    std::function<void(QPainter&, const QRectF&, Appearance)> m_paint;
};

// Holds the token's accessor and not a colour, so the colour is fetched and resolved only while
// painting.
struct NamedToken {
    const char* name;
    const DynamicColor& (*token)();
};

// Draws the named tokens and then the note palette in one grid of five columns, each cell holding
// a small swatch and its name.
QWidget* colorSwatches(StyleState& style)
{
    // Static, so the paint function can still read the table after this call has returned, without
    // capturing it. The grid's height follows the table's length, so a new token needs only its
    // line here.
    static const NamedToken tokens[] = {
        { "canvas", ColorToken::canvas },
        { "sidebarBackground", ColorToken::sidebarBackground },
        { "cardFill", ColorToken::cardFill },
        { "checkboxRing", ColorToken::checkboxRing },
        { "hairline", ColorToken::hairline },
        { "hoverFill", ColorToken::hoverFill },
        { "selectionFill", ColorToken::selectionFill },
        { "urgent", ColorToken::urgent },
        { "attention", ColorToken::attention },
        { "auroraBase", ColorToken::auroraBase },
        { "ink", ColorToken::ink },
        { "inkSecondary", ColorToken::inkSecondary },
        { "muted", ColorToken::muted },
        { "fieldFill", ColorToken::fieldFill },
        { "violet", ColorToken::violet },
        { "deepGreen", ColorToken::deepGreen },
        { "greenWash", ColorToken::greenWash },
        { "frostFill", ColorToken::frostFill },
        { "frostRing", ColorToken::frostRing },
        { "quietFill", ColorToken::quietFill },
        { "inboxTint", ColorToken::inboxTint },
        { "todayTint", ColorToken::todayTint },
        { "upcomingTint", ColorToken::upcomingTint },
        { "completedTint", ColorToken::completedTint },
        { "waitingTint", ColorToken::waitingTint },
        { "success", ColorToken::success },
    };
    const int columns = 5;
    // Rounds up so that a part-filled last row gets its height: 30 swatches give 34 / 5 = 6 rows,
    // and 31 give 35 / 5 = 7.
    const int rows = int((std::size(tokens) + notePaletteSize + columns - 1) / columns);
    return new PaintBox(
        QSize(columns * 180, rows * 34),
        [](QPainter& p, const QRectF&, Appearance appearance) {
            // Counts the cells across both loops below. It starts at zero at each paint, so a
            // repaint puts each swatch back in its place.
            int i = 0;
            auto swatch = [&](const QString& name, const QColor& color) {
                // Cells step by 180 by 34 and are 4 pixels smaller each way, which leaves the
                // gaps. Swatch 7 is in column 2 of row 1, so it starts at 360, 34.
                const QRectF cell((i % columns) * 180, (i / columns) * 34, 176, 30);
                // A checkerboard shows the opacity of translucent tokens.
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 3; ++x)
                        p.fillRect(QRectF(cell.left() + x * 8, cell.top() + 3 + y * 8, 8, 8),
                            ((x + y) % 2) ? QColor(200, 200, 200) : QColor(255, 255, 255));
                // The faint grey outline keeps a swatch visible when its colour is close to the
                // page's own. The checkerboard below it is three squares of 8 pixels, the same 24
                // as the swatch.
                p.setPen(QColor(128, 128, 128, 90));
                p.setBrush(color);
                p.drawRoundedRect(QRectF(cell.left(), cell.top() + 3, 24, 24), 5, 5);
                p.setPen(ColorToken::ink().resolve(appearance));
                p.setFont(makeFont(FontToken::caption));
                // The name starts 30 pixels in: 24 for the swatch and 6 of space.
                p.drawText(cell.adjusted(30, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, name);
                ++i;
            };
            for (const NamedToken& token : tokens)
                swatch(QString::fromLatin1(token.name), token.token().resolve(appearance));
            // The palette goes on where the tokens end: after 26 tokens its first colour has index
            // 26 and lands in column 1 of row 5.
            for (int n = 0; n < notePaletteSize; ++n)
                swatch(QStringLiteral("note palette %1").arg(n), notePaletteColor(n).resolve(appearance));
        },
        style);
}

// Draws one line of text for each font token, in that token's own font, with the token's name and
// size in the text.
QWidget* fontSamples(StyleState& style)
{
    struct Sample {
        const char* name;
        FontSpec spec;
    };
    static const Sample samples[] = {
        { "listTitle", FontToken::listTitle },
        { "heroTitle", FontToken::heroTitle },
        { "displayTitle", FontToken::displayTitle },
        { "statValue", FontToken::statValue },
        { "cardTitle", FontToken::cardTitle },
        { "fieldText", FontToken::fieldText },
        { "composerText", FontToken::composerText },
        { "lead", FontToken::lead },
        { "strongLabel", FontToken::strongLabel },
        { "rowText", FontToken::rowText },
        { "sectionTitle", FontToken::sectionTitle },
        { "bodyText", FontToken::bodyText },
        { "listSummary", FontToken::listSummary },
        { "count", FontToken::count },
        { "smallText", FontToken::smallText },
        { "caption", FontToken::caption },
        { "hint", FontToken::hint },
        { "badge", FontToken::badge },
    };
    // The 18 is the number of samples above, written by hand. A sample added to the table needs it
    // raised, or the last row falls outside the widget and is clipped.
    return new PaintBox(
        QSize(900, 18 * 38),
        [](QPainter& p, const QRectF&, Appearance appearance) {
            int i = 0;
            for (const Sample& s : samples) {
                const QRectF cell(0, i * 38, 900, 36);
                p.setFont(makeFont(s.spec));
                p.setPen(ColorToken::ink().resolve(appearance));
                // The same words, digits and emoji in each row let the fonts be compared,
                // including how an emoji sits beside the letters.
                p.drawText(cell, Qt::AlignVCenter | Qt::AlignLeft,
                    QStringLiteral("%1 %2 · Ship 1,234 ✅").arg(QString::fromLatin1(s.name)).arg(s.spec.size));
                ++i;
            }
        },
        style);
}

// Draws each symbol twice, once in ink and once in a note palette colour, to show that it takes
// the colour it is given.
QWidget* iconGrid(StyleState& style)
{
    const QStringList names = Icons::names();
    const int columns = 3;
    const int rows = int((names.size() + columns - 1) / columns);
    // The list of names is captured by value, since the local one is gone by the time the widget
    // paints.
    return new PaintBox(
        QSize(columns * 300, rows * 34),
        [names](QPainter& p, const QRectF&, Appearance appearance) {
            for (int i = 0; i < names.size(); ++i) {
                const QRectF cell((i % columns) * 300, (i / columns) * 34, 296, 30);
                const QColor ink = ColorToken::ink().resolve(appearance);
                Icons::paint(p, QPointF(cell.left() + 10, cell.center().y()), 16, names[i], ink);
                // The index counts symbols, not palette colours, so notePaletteColor() is asked
                // for indexes up to the number of symbols less one.
                Icons::paint(p, QPointF(cell.left() + 32, cell.center().y()), 16, names[i],
                    notePaletteColor(i).resolve(appearance));
                p.setPen(ColorToken::inkSecondary().resolve(appearance));
                p.setFont(makeFont(FontToken::badge));
                p.drawText(cell.adjusted(46, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, names[i]);
            }
        },
        style);
}

// Lays the illustrations out in rows of three, each with its asset name below it.
QWidget* artGrid(StyleState& style)
{
    // The order of this list decides the layout. A row holds one base name only while the three
    // variants stand next to each other and no earlier name breaks the groups of three.
    const QStringList names = Art::allImageNames();
    // Each themed base name comes with its coral and obsidian variants: one row per base name.
    const int columns = 3;
    const int rows = int((names.size() + columns - 1) / columns);
    return new PaintBox(
        QSize(columns * 300, rows * 130),
        [names](QPainter& p, const QRectF&, Appearance appearance) {
            for (int i = 0; i < names.size(); ++i) {
                const QRectF cell((i % columns) * 300, (i / columns) * 130, 296, 126);
                // The picture leaves the lowest 20 of the cell's 126 pixels free. The name takes
                // the last 18 of them, so 2 stay empty between the two.
                Art::paint(p, cell.adjusted(0, 0, 0, -20), names[i]);
                p.setPen(ColorToken::inkSecondary().resolve(appearance));
                p.setFont(makeFont(FontToken::badge));
                p.drawText(QRectF(cell.left(), cell.bottom() - 18, cell.width(), 18), Qt::AlignCenter, names[i]);
            }
        },
        style);
}

QWidget* pies(StyleState& style)
{
    // -0.5 and 1.5 lie outside the range of a fraction on purpose, to show what the two painters
    // make of such values beside 0 and 1.
    const QList<double> fractions { -0.5, 0, 0.25, 0.5, 0.8, 1, 1.5 };
    return new PaintBox(
        QSize(900, 48),
        [fractions, &style](QPainter& p, const QRectF&, Appearance appearance) {
            // Each fraction has a slot 60 pixels wide: the larger pie covers 0 to 20, the sidebar
            // pie 28 to 44, and the number stands below. Seven slots use 420 of the 900 pixels.
            for (int i = 0; i < fractions.size(); ++i) {
                const QColor c = notePaletteColor(i).resolve(appearance);
                paintProgressPie(p, QRectF(i * 60, 0, 20, 20), fractions[i], c);
                // The accent is read from the style at each paint, which is why the style is
                // captured by reference.
                paintSidebarPie(p, QRectF(i * 60 + 28, 2, 16, 16), fractions[i], style.accent());
                p.setPen(ColorToken::inkSecondary().resolve(appearance));
                p.setFont(makeFont(FontToken::badge));
                p.drawText(QRectF(i * 60, 24, 56, 18), Qt::AlignLeft, QString::number(fractions[i]));
            }
        },
        style);
}

} // namespace

// Returns a page with no parent, sized but not shown, so the caller owns it. Deleting it deletes
// the sections, which are its children through the layouts.
QWidget* buildGallery(StyleState& style)
{
    auto* page = new ThemedBackground(ThemedBackgroundKind::Canvas, nullptr, &style);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 24, 32, 32);
    column->setSpacing(22);

    column->addWidget(section(QStringLiteral("Colour tokens"), colorSwatches(style), style));
    column->addWidget(section(QStringLiteral("Font tokens"), fontSamples(style), style));

    // The aurora pieces on their backdrop.
    auto* aurora = new AuroraBackground(nullptr, &style);
    aurora->setFixedHeight(560);
    auto* auroraLayout = new QGridLayout(aurora);
    auroraLayout->setContentsMargins(24, 20, 24, 20);
    auroraLayout->setSpacing(12);
    auto* card = new FrostedCard(std::nullopt, nullptr, &style);
    auto* cardText = new QLabel(QStringLiteral("Frosted card, default ring"));
    cardText->setTextFormat(Qt::PlainText);
    card->contentLayout()->addWidget(cardText);
    auto* ringed = new FrostedCard(style.accent(), nullptr, &style);
    auto* ringedText = new QLabel(QStringLiteral("Frosted card, accent ring"));
    ringedText->setTextFormat(Qt::PlainText);
    ringed->contentLayout()->addWidget(ringedText);
    // These two labels are plain ones inside styled cards, so they get ink colour and body font by
    // hand, as the titles in section() do.
    for (QLabel* l : { cardText, ringedText }) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, ColorToken::ink().resolve(style.appearance()));
        l->setPalette(pal);
        l->setFont(makeFont(FontToken::bodyText));
    }
    auroraLayout->addWidget(card, 0, 0);
    auroraLayout->addWidget(ringed, 0, 1);
    auto* field = new AccentField(nullptr, &style);
    field->lineEdit()->setPlaceholderText(QStringLiteral("Accent field"));
    // With text set, the placeholder above stays hidden until the field is cleared.
    field->lineEdit()->setText(QStringLiteral("Buy oat milk 📅 tomorrow"));
    auroraLayout->addWidget(field, 0, 2);

    auto* pills = new QWidget;
    auto* pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->addWidget(new Pill(QStringLiteral("Today"), style.accent()));
    pillRow->addWidget(new Pill(QStringLiteral("Overdue"), ColorToken::urgent().resolve(style.appearance())));
    // The third argument gives this pill a second colour of its own; the two pills before it leave
    // that to the default.
    pillRow->addWidget(new Pill(QStringLiteral("Done 12"), ColorToken::deepGreen().resolve(style.appearance()),
        ColorToken::greenWash().resolve(style.appearance())));
    pillRow->addWidget(new ChipLabel(QStringLiteral("calendar"), QStringLiteral("Due date"), nullptr, &style));
    pillRow->addWidget(new ChipLabel(QStringLiteral("flag"), QStringLiteral("Priority"), nullptr, &style));
    pillRow->addStretch();
    // Spans the three columns made by the two cards and the field, so a wide row does not stretch
    // the first column alone.
    auroraLayout->addWidget(pills, 1, 0, 1, 3);

    auto* stats = new QWidget;
    auto* statRow = new QHBoxLayout(stats);
    statRow->setContentsMargins(0, 0, 0, 0);
    // No value is given, which makes this the example of a number still being worked out. The
    // phase is set by hand, as nothing here advances it.
    auto* loading = new Stat(std::nullopt, QStringLiteral("Computing"), nullptr, &style);
    loading->setSpinnerPhase(0.25);
    statRow->addWidget(new Stat(1234, QStringLiteral("Done this year"), nullptr, &style));
    statRow->addWidget(new Stat(7, QStringLiteral("Today"), nullptr, &style));
    statRow->addWidget(loading);
    statRow->addStretch();
    auroraLayout->addWidget(stats, 2, 0, 1, 3);

    auto* buttons = new QWidget;
    auto* buttonGrid = new QGridLayout(buttons);
    buttonGrid->setContentsMargins(0, 0, 0, 0);
    int col = 0;
    // Goes through the eight combinations of size, prominence and enabled state, so each look
    // stands beside its disabled form.
    for (bool large : { true, false }) {
        for (bool prominent : { true, false }) {
            for (bool enabled : { true, false }) {
                auto* b = new AuroraButton(
                    QStringLiteral("%1%2").arg(prominent ? "Prominent" : "Quiet").arg(enabled ? "" : " (off)"),
                    prominent, large, nullptr, &style);
                b->setEnabled(enabled);
                // The column counter runs on from 0 to 7 and wraps at 4. The large buttons fill
                // row 0; the first small one has counter 4 and starts row 1 at column 0.
                buttonGrid->addWidget(b, large ? 0 : 1, col % 4, Qt::AlignLeft);
                ++col;
            }
        }
    }
    auroraLayout->addWidget(buttons, 3, 0, 1, 3);

    auto* heroContent = new Pill(QStringLiteral("Hero content"), style.accent());
    // The picture's name is worked out for the theme at build time, so another theme's picture
    // needs a new page.
    auto* hero = new AuroraHero(themedAssetName(QStringLiteral("FirstRunAllSet"), style.theme()),
        QStringLiteral("You're all set"), heroContent, nullptr, &style);
    auroraLayout->addWidget(hero, 4, 0, 1, 3, Qt::AlignHCenter);
    column->addWidget(section(QStringLiteral("Aurora components"), aurora, style));

    auto* empties = new QWidget;
    empties->setFixedHeight(380);
    auto* emptyRow = new QHBoxLayout(empties);
    emptyRow->setContentsMargins(0, 0, 0, 0);
    // The three views cover an illustration with an action whose flag is true, one whose flag is
    // false, and a view with neither illustration nor action.
    emptyRow->addWidget(new EmptyStateView(QStringLiteral("Inbox zero"),
        QStringLiteral("Tasks without a date or a list land here. A longer message wraps and stays centred "
                       "within its width."),
        EmptyArt::Inbox, EmptyStateAction { QStringLiteral("Add a task"), true, {} }, nullptr, &style));
    emptyRow->addWidget(
        new EmptyStateView(QStringLiteral("Choose a folder"), QStringLiteral("The same art in every theme."),
            EmptyArt::Folder, EmptyStateAction { QStringLiteral("Open…"), false, {} }, nullptr, &style));
    emptyRow->addWidget(new EmptyStateView(QStringLiteral("No task selected"),
        QStringLiteral("Pick a task to see its details."), std::nullopt, std::nullopt, nullptr, &style));
    column->addWidget(section(QStringLiteral("Empty states"), empties, style));

    auto* skeletons = new QWidget;
    skeletons->setFixedHeight(200);
    auto* skeletonRow = new QHBoxLayout(skeletons);
    skeletonRow->setContentsMargins(0, 0, 0, 0);
    auto* list = new SkeletonView(SkeletonView::List, nullptr, &style);
    list->freeze(0.6);
    auto* side = new ThemedBackground(ThemedBackgroundKind::Sidebar, nullptr, &style);
    side->setFixedWidth(240);
    // The sidebar background has no layout, so its skeleton is placed by hand. 240 by 200 repeats
    // the background's fixed width and the row's fixed height; change them together.
    auto* sideSkeleton = new SkeletonView(SkeletonView::Sidebar, side, &style);
    sideSkeleton->freeze(0.6);
    sideSkeleton->setGeometry(0, 0, 240, 200);
    // Only the list has a stretch factor, so it takes the width that the fixed sidebar leaves.
    skeletonRow->addWidget(list, 1);
    skeletonRow->addWidget(side);
    column->addWidget(section(QStringLiteral("Loading skeletons (list, sidebar)"), skeletons, style));

    column->addWidget(
        section(QStringLiteral("Progress pies (fraction below; sidebar pie right of each)"), pies(style), style));
    column->addWidget(section(QStringLiteral("Symbols"), iconGrid(style), style));
    column->addWidget(section(QStringLiteral("Illustrations"), artGrid(style), style));
    // Spare height gathers below the last section instead of spreading the sections apart.
    column->addStretch();
    // 964 is the 900 pixels of the widest painted grids plus the two side margins of 32. With the
    // width fixed first, adjustSize() can change only the height.
    page->setFixedWidth(964);
    page->adjustSize();
    return page;
}

} // namespace zembra
