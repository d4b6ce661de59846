/*
 * Checks the app's style layer by its results: theme names, colours, contrast, fonts, motion,
 * drawn shapes and ready-made widgets. Most tests walk a table of inputs and expected values and
 * compare each row through a public function. Colours go through sameColor, which allows for
 * rounding, and shapes through filledArea, which turns a path into a measured area. The motion and
 * widget tests build a local StyleState and hand its address to the objects under test, so a
 * change made on it reaches them without touching other tests. Fonts, pixmaps, widgets and timed
 * waits need a Qt application object to exist before the tests run.
 */
#include "app/style/Art.h"
#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "app/style/Motion.h"
#include "app/style/NotePalette.h"
#include "app/style/Painters.h"
#include "app/style/Readability.h"
#include "app/style/StyleState.h"
#include "app/style/Theme.h"
#include "app/style/Tokens.h"
#include "platform/Preferences.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <map>

using namespace zembra;

namespace {

// Takes levels from 0 to 1, as the expected values in the tables are written. For example,
// grey(0.122) gives 31 on each 8-bit channel, since 0.122 * 255 is 31.1.
QColor grey(double g, double a = 1)
{
    return QColor::fromRgbF(float(g), float(g), float(g), float(a));
}
// Same scale as grey but with separate channels: rgbF(0.243, 0.482, 0.98) comes out as 62, 123,
// 250.
QColor rgbF(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
// Channels run from 0 to 255 while alpha runs from 0 to 1, so alpha is set in a second step; the
// integer QColor constructor would read it on the 0 to 255 scale.
QColor rgb(int r, int g, int b, double a = 1)
{
    QColor c(r, g, b);
    c.setAlphaF(float(a));
    return c;
}

// Colours compare on 8-bit channels, as they are drawn.
::testing::AssertionResult sameColor(const QColor& actual, const QColor& expected)
{
    // The getters reduce each colour to 8 bits whatever precision it was built with, so a colour
    // made from floats can be compared with one made from integers.
    auto channels = [](const QColor& c) { return std::array<int, 4> { c.red(), c.green(), c.blue(), c.alpha() }; };
    auto a = channels(actual);
    auto e = channels(expected);
    for (int i = 0; i < 4; ++i) {
        // One step of difference is allowed because a fraction can round either way: an alpha of
        // 0.5 is 127.5 of 255 and may be stored as 127 or 128.
        if (std::abs(a[size_t(i)] - e[size_t(i)]) > 1)
            return ::testing::AssertionFailure()
                << actual.name(QColor::HexArgb).toStdString() << " != " << expected.name(QColor::HexArgb).toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Matching is by exact text. "Blue" fails on its capital and " coral" on its leading space, so a
// caller has to pass the raw value unchanged and handle the missing result.
TEST(AppTheme, ReadsExactlyTheThreeRawValues)
{
    const std::vector<std::pair<QString, std::optional<AppTheme>>> rows {
        { "blue", AppTheme::Blue },
        { "coral", AppTheme::Coral },
        { "obsidian", AppTheme::Obsidian },
        { "Blue", std::nullopt },
        { "red", std::nullopt },
        { "", std::nullopt },
        { " coral", std::nullopt },
    };
    for (const auto& [raw, theme] : rows)
        EXPECT_EQ(appThemeFromRawValue(raw), theme) << raw.toStdString();
    // The order of allAppThemes is part of the contract: the image list in the Art test is built
    // by walking it, so reordering the themes changes that list as well.
    QStringList order;
    for (AppTheme theme : allAppThemes)
        order.append(rawValue(theme));
    EXPECT_EQ(order, (QStringList { "blue", "coral", "obsidian" }));
    EXPECT_TRUE(sameColor(accentColor(AppTheme::Blue), rgbF(0.243, 0.482, 0.98)));
    EXPECT_TRUE(sameColor(accentColor(AppTheme::Coral), rgbF(0.929, 0.431, 0.361)));
    EXPECT_TRUE(sameColor(accentColor(AppTheme::Obsidian), rgbF(0.537, 0.337, 0.859)));
}

// Blue is the base variant and keeps the plain name, while Coral and Obsidian append their own
// name: "EmptyUpcoming" becomes "EmptyUpcomingCoral".
TEST(AppTheme, NamesThemedAssets)
{
    const std::vector<std::tuple<QString, AppTheme, QString>> rows {
        { "EmptyUpcoming", AppTheme::Blue, "EmptyUpcoming" },
        { "EmptyUpcoming", AppTheme::Coral, "EmptyUpcomingCoral" },
        { "EmptyUpcoming", AppTheme::Obsidian, "EmptyUpcomingObsidian" },
        { "", AppTheme::Blue, "" },
        { "", AppTheme::Coral, "Coral" },
        { "", AppTheme::Obsidian, "Obsidian" },
    };
    for (const auto& [base, theme, name] : rows)
        EXPECT_EQ(themedAssetName(base, theme), name);
    // Goes from the kind of empty state to the final image name. Notes borrows the
    // "FirstRunWelcome" drawing, and Folder keeps one name under Coral and Obsidian, so a theme
    // suffix must not be added to every kind.
    const std::vector<std::tuple<EmptyArt, AppTheme, QString>> art {
        { EmptyArt::Inbox, AppTheme::Coral, "EmptyInboxCoral" },
        { EmptyArt::Notes, AppTheme::Obsidian, "FirstRunWelcomeObsidian" },
        { EmptyArt::CaughtUp, AppTheme::Blue, "MomentAllCaughtUp" },
        { EmptyArt::Folder, AppTheme::Coral, "FirstRunFolder" },
        { EmptyArt::Folder, AppTheme::Obsidian, "FirstRunFolder" },
    };
    for (const auto& [kind, theme, name] : art)
        EXPECT_EQ(emptyArtImageName(kind, theme), name);
}

TEST(ColorToken, HasItsLightAndDarkValues)
{
    struct Row {
        const char* name;
        // A pointer to the accessor rather than a colour, so each row calls the token function
        // itself and resolves what it returns for both appearances.
        const DynamicColor& (*token)();
        QColor light;
        QColor dark;
    };
    // The urgent and attention tokens use the light system colour in both appearances, which is
    // why these two values fill both columns of their rows.
    const QColor red = SystemColor::red().light;
    const QColor orange = SystemColor::orange().light;
    const std::vector<Row> rows {
        { "canvas", ColorToken::canvas, grey(1), grey(0.122) },
        { "sidebarBackground", ColorToken::sidebarBackground, rgbF(0.965, 0.961, 0.953), grey(0.102) },
        { "cardFill", ColorToken::cardFill, grey(1), grey(0.165) },
        { "checkboxRing", ColorToken::checkboxRing, grey(0, 0.30), grey(1, 0.25) },
        { "hairline", ColorToken::hairline, grey(0, 0.07), grey(1, 0.07) },
        { "hoverFill", ColorToken::hoverFill, grey(0, 0.035), grey(1, 0.04) },
        { "selectionFill", ColorToken::selectionFill, grey(0, 0.06), grey(1, 0.07) },
        { "urgent", ColorToken::urgent, red, red },
        { "attention", ColorToken::attention, orange, orange },
        { "auroraBase", ColorToken::auroraBase, rgb(245, 245, 247), rgb(30, 30, 32) },
        { "ink", ColorToken::ink, rgb(29, 29, 31), rgb(245, 245, 247) },
        { "inkSecondary", ColorToken::inkSecondary, rgb(110, 110, 115), rgb(152, 152, 157) },
        { "muted", ColorToken::muted, rgb(217, 217, 222), rgb(58, 58, 60) },
        { "fieldFill", ColorToken::fieldFill, grey(1), rgb(28, 28, 30) },
        { "violet", ColorToken::violet, rgb(124, 92, 255), rgb(124, 92, 255) },
        { "deepGreen", ColorToken::deepGreen, rgb(36, 138, 61), rgb(36, 138, 61) },
        { "greenWash", ColorToken::greenWash, rgb(52, 199, 89, 0.15), rgb(52, 199, 89, 0.15) },
        { "frostFill", ColorToken::frostFill, grey(1, 0.78), rgb(44, 44, 46, 0.78) },
        { "frostRing", ColorToken::frostRing, grey(1), grey(1, 0.08) },
        { "quietFill", ColorToken::quietFill, grey(0, 0.05), grey(1, 0.10) },
        { "inboxTint", ColorToken::inboxTint, rgbF(0.243, 0.557, 0.969), rgbF(0.243, 0.557, 0.969) },
        { "todayTint", ColorToken::todayTint, rgbF(0.961, 0.773, 0.094), rgbF(0.961, 0.773, 0.094) },
        { "upcomingTint", ColorToken::upcomingTint, rgbF(0.898, 0.282, 0.302), rgbF(0.898, 0.282, 0.302) },
        { "completedTint", ColorToken::completedTint, rgbF(0.188, 0.643, 0.424), rgbF(0.188, 0.643, 0.424) },
        { "waitingTint", ColorToken::waitingTint, rgbF(0.557, 0.306, 0.776), rgbF(0.557, 0.306, 0.776) },
        { "success", ColorToken::success, rgb(52, 199, 89), rgb(52, 199, 89) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(sameColor(row.token().resolve(Appearance::Light), row.light));
        EXPECT_TRUE(sameColor(row.token().resolve(Appearance::Dark), row.dark));
        // High contrast resolves like its base scheme; an unknown appearance like light.
        EXPECT_TRUE(sameColor(resolveAppearanceColor(row.token(), AppearanceVariant::HighContrastDark), row.dark));
        EXPECT_TRUE(sameColor(resolveAppearanceColor(row.token(), AppearanceVariant::HighContrastLight), row.light));
        EXPECT_TRUE(sameColor(resolveAppearanceColor(row.token(), AppearanceVariant::Unknown), row.light));
    }
    // The token objects are made once and shared.
    EXPECT_EQ(&ColorToken::canvas(), &ColorToken::canvas());
    // Addresses are compared, not colours: a background kind has to hand out the token object
    // itself, and a copy with equal values would fail.
    EXPECT_EQ(&themedBackground(ThemedBackgroundKind::Sidebar), &ColorToken::sidebarBackground());
    EXPECT_EQ(&themedBackground(ThemedBackgroundKind::Canvas), &ColorToken::canvas());
}

// Checks the product of theme, appearance, ink and listed surface. A surface added to an entry of
// inkUses is measured in all six theme and appearance pairs at once, so a new pairing needs no new
// test row, but a pairing left out of that list is not measured here.
TEST(Readability, EveryInkReadsOnEverySurfaceItIsDrawnOn)
{
    for (const AppTheme theme : allAppThemes) {
        for (const Appearance appearance : { Appearance::Light, Appearance::Dark }) {
            for (const InkUse& use : inkUses()) {
                const QColor ink = inkColor(use.ink, appearance, theme);
                for (const Surface surface : use.surfaces) {
                    // The ink and the surface are resolved for the same appearance and theme, then
                    // held to the threshold that belongs to this use's need. Changing an accent or
                    // a surface colour can therefore fail here for just one theme, which the
                    // message names.
                    const double ratio = contrastRatio(ink, surfaceColor(surface, appearance, theme));
                    EXPECT_GE(ratio, requiredContrast(use.need))
                        << use.name << " on surface " << int(surface) << ", theme " << rawValue(theme).toStdString()
                        << (appearance == Appearance::Dark ? ", dark" : ", light");
                }
            }
        }
    }
}

TEST(Readability, ListsEveryInkOnce)
{
    // Indexing a std::map creates a missing entry with the value 0. An ink that no use lists
    // therefore reads as 0 and one listed twice as 2, and both fail the comparison with 1.
    std::map<Ink, int> listed;
    for (const InkUse& use : inkUses()) {
        EXPECT_FALSE(use.surfaces.empty()) << use.name;
        ++listed[use.ink];
    }
    // Walks the enum by number, so it relies on the values having no gaps and on FocusRing being
    // the last one. An ink added after FocusRing would not be visited until this bound is moved.
    for (int i = 0; i <= int(Ink::FocusRing); ++i)
        EXPECT_EQ(listed[Ink(i)], 1) << "ink " << i;
}

TEST(Readability, MeasuresContrastAsWcagDoes)
{
    struct Row {
        QColor foreground;
        QColor background;
        double ratio;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05) on relative luminance, so black and white
    // give 1.05 / 0.05 = 21 in either order, and equal colours give 1. Half-transparent black over
    // white is drawn as mid grey with a luminance of about 0.214, which gives 1.05 / 0.264, or
    // 3.98.
    const std::vector<Row> rows {
        { Qt::black, Qt::white, 21.0 },
        { Qt::white, Qt::black, 21.0 },
        { Qt::white, Qt::white, 1.0 },
        { rgb(0x76, 0x76, 0x76), Qt::white, 4.54 },
        { SystemColor::orange().light, Qt::white, 2.20 },
        { SystemColor::red().light, Qt::white, 3.55 },
        // Translucent text is measured as drawn: blended over its background.
        { grey(0, 0.5), Qt::white, 3.98 },
        { grey(0, 0.5), grey(0, 1), 1.0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.foreground.name(QColor::HexArgb).toStdString());
        EXPECT_NEAR(contrastRatio(row.foreground, row.background), row.ratio, 0.01);
    }
}

// The text shades may be lighter or darker than their token to reach the needed contrast, but they
// have to stay recognisably the same colour. Only hue is compared, so lightness and saturation can
// be tuned freely.
TEST(Readability, TextShadesKeepTheHueOfTheirToken)
{
    struct Row {
        const char* name;
        QColor shade;
        QColor token;
    };
    std::vector<Row> rows;
    for (const Appearance a : { Appearance::Light, Appearance::Dark }) {
        rows.push_back({ "urgent", ColorToken::urgentText().resolve(a), ColorToken::urgent().resolve(a) });
        rows.push_back({ "attention", ColorToken::attentionText().resolve(a), ColorToken::attention().resolve(a) });
        rows.push_back({ "violet", ColorToken::violetText().resolve(a), ColorToken::violet().resolve(a) });
        rows.push_back({ "deepGreen", ColorToken::deepGreenText().resolve(a), ColorToken::deepGreen().resolve(a) });
        // accentColor takes no appearance, so the light and the dark accent text are both measured
        // against the same accent.
        for (const AppTheme theme : allAppThemes)
            rows.push_back({ "accent", accentTextColor(theme, a), accentColor(theme) });
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Hue is an angle, so the shorter way round the circle counts. Hues of 355 and 5 differ by
        // 350 as numbers, but min(350, 10) gives 10, which is within the limit of 12.
        const int difference = std::abs(row.shade.hslHue() - row.token.hslHue()) % 360;
        EXPECT_LE(std::min(difference, 360 - difference), 12)
            << row.shade.name().toStdString() << " against " << row.token.name().toStdString();
    }
}

TEST(CodeSpans, DrawCodeWithoutBackticksAndEscapeTheRest)
{
    // What a reader sees of the rich text: the label's plain text, and which parts carry the code face.
    struct Row {
        const char* text;
        const char* shown; // empty: no code span, the caller keeps plain text
        std::vector<const char*> code;
    };
    // Spaces inside a code span become non-breaking and one more is added at each end, so a span
    // does not wrap and its background reaches past the text. A backtick without a partner stays
    // in the text as it is, and a text without any complete span yields an empty result.
    const std::vector<Row> rows {
        { "Add a `- [ ]` to a note.", "Add a \u00A0-\u00A0[\u00A0]\u00A0 to a note.",
            { "\u00A0-\u00A0[\u00A0]\u00A0" } },
        { "`a` and `b<c>`", "\u00A0a\u00A0 and \u00A0b<c>\u00A0", { "\u00A0a\u00A0", "\u00A0b<c>\u00A0" } },
        { "one ` alone <b>", "", {} },
        { "`a` then ` alone", "\u00A0a\u00A0 then ` alone", { "\u00A0a\u00A0" } },
        { "no code & more", "", {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const QString rich = codeSpansAsRichText(QString::fromUtf8(row.text), QColor(0, 0, 0, 13));
        EXPECT_EQ(rich.isEmpty(), QString::fromUtf8(row.shown).isEmpty());
        if (rich.isEmpty())
            continue;
        QTextDocument document;
        // Parsing the result as HTML is what tests the escaping: if "b<c>" went in unescaped,
        // "<c>" would be taken for a tag and be missing from the text read back.
        document.setHtml(rich);
        // toRawText keeps non-breaking spaces, whereas toPlainText would turn them into ordinary
        // ones and hide whether the padding is there.
        EXPECT_EQ(document.toRawText(), QString::fromUtf8(row.shown));
        std::vector<QString> code;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            // A fragment is a run of characters sharing one format, so each code span in these
            // rows arrives as one fragment. The background brush is what tells it from the
            // surrounding text.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.background().style() != Qt::NoBrush) {
                    code.push_back(it.fragment().text());
                    EXPECT_EQ(format.fontFamilies().toStringList().value(0),
                        QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
                }
            }
        }
        // Stops the test when the counts differ, because the loop below indexes row.code by the
        // number of spans found.
        ASSERT_EQ(code.size(), row.code.size());
        for (size_t i = 0; i < code.size(); ++i)
            EXPECT_EQ(code[i], QString::fromUtf8(row.code[i]));
    }
}

TEST(FontToken, UsesTheApplicationFamilyAtPixelSizes)
{
    const QFont hero = makeFont(FontToken::heroTitle);
    EXPECT_EQ(hero.family(), QGuiApplication::font().family());
    // Converts points back to pixels at 96 dots per inch: the 30-pixel title is held as 22.5
    // points, and 22.5 * 96 / 72 is 30. The 13.5-pixel row text is checked the same way.
    EXPECT_DOUBLE_EQ(hero.pointSizeF() * 96.0 / 72.0, 30.0);
    EXPECT_EQ(hero.weight(), QFont::Bold);
    EXPECT_EQ(makeFont(FontToken::sectionTitle).weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(makeFont(FontToken::rowText).pointSizeF() * 96.0 / 72.0, 13.5);
    // Equal tokens stay two tokens with the same values.
    EXPECT_EQ(FontToken::smallText, FontToken::caption);
    // These pairs share their values today. Changing one of a pair on purpose means changing its
    // line here too.
    EXPECT_EQ(FontToken::rowText, FontToken::bodyText);
    EXPECT_EQ(FontToken::displayTitle, FontToken::statValue);
}

TEST(MotionToken, SpringsSettleAtTheirEndValue)
{
    // Both springs have to start at exactly 0 and end at exactly 1, since a value driven by them
    // would otherwise miss its target. Being within 0.01 of the end at 98% of the time keeps the
    // last step from showing as a jump.
    for (const Motion* motion : { &MotionToken::listSpring(), &MotionToken::snappy() }) {
        EXPECT_GT(motion->durationMs, 200);
        EXPECT_LT(motion->durationMs, 400);
        EXPECT_DOUBLE_EQ(motion->easing.valueForProgress(0), 0);
        EXPECT_DOUBLE_EQ(motion->easing.valueForProgress(1), 1);
        EXPECT_NEAR(motion->easing.valueForProgress(0.98), 1, 0.01);
        EXPECT_GT(motion->easing.valueForProgress(0.3), 0.5); // a spring moves fast first
    }
    // The quick ease is an ordinary Qt curve with a fixed length, so its type and duration are
    // checked directly instead of sampling its shape.
    EXPECT_EQ(MotionToken::quickEase().durationMs, 120);
    EXPECT_EQ(MotionToken::quickEase().easing.type(), QEasingCurve::OutQuad);
}

TEST(CompletionSound, ReadsABoolAndDefaultsToOn)
{
    struct Row {
        const char* name;
        // No value means the key is not written at all, which is a different case from storing
        // false.
        std::optional<QVariant> stored;
        bool expected;
    };
    // Only a stored boolean counts, and other types fall back to on. Integer 0 shows why the type
    // has to be checked first: QVariant would convert it to false, but the expected setting is
    // true.
    const std::vector<Row> rows {
        { "absent", std::nullopt, true },
        { "false", QVariant(false), false },
        { "true", QVariant(true), true },
        { "string no", QVariant(QStringLiteral("no")), true },
        { "integer 0", QVariant(0), true },
        { "array", QVariant(QVariantList { false }), true },
    };
    for (const Row& row : rows) {
        // Each row builds its own Preferences object, and the "absent" row relies on the key not
        // being set in it beforehand.
        Preferences prefs;
        if (row.stored) {
            ASSERT_TRUE(prefs.set(QStringLiteral("zmb.completionSound"), *row.stored));
        }
        EXPECT_EQ(completionSoundSetting(prefs), row.expected) << row.name;
    }
}

TEST(StyleState, ChoosesAppearanceAndReduceMotion)
{
    const Appearance darkWindow = Appearance::Dark;
    const Appearance lightWindow = Appearance::Light;
    struct Row {
        std::optional<Appearance> forced;
        std::optional<int> scheme;
        Appearance window; // what the desktop suggests without a portal
        Appearance expected;
    };
    // The forced choice wins over the scheme number, and the scheme wins over the window hint.
    // Scheme 1 means dark and 2 means light, while 0 or no value falls through to the window. With
    // Light forced, scheme 1 and a dark window, the answer is still Light.
    const std::vector<Row> rows {
        { std::nullopt, 1, lightWindow, Appearance::Dark },
        { std::nullopt, 2, darkWindow, Appearance::Light },
        { std::nullopt, 0, darkWindow, Appearance::Dark }, // no preference follows the other hints
        { std::nullopt, 0, lightWindow, Appearance::Light },
        { std::nullopt, std::nullopt, darkWindow, Appearance::Dark }, // no portal
        { Appearance::Light, 1, darkWindow, Appearance::Light },
        { Appearance::Dark, 2, lightWindow, Appearance::Dark },
    };
    for (const Row& row : rows)
        EXPECT_EQ(chooseAppearance(row.forced, row.scheme, row.window), row.expected);
    // The first argument is the override and settles the matter when present. Otherwise the second
    // decides, and with neither the answer is false, so motion stays on.
    EXPECT_TRUE(chooseReduceMotion(std::nullopt, true));
    EXPECT_FALSE(chooseReduceMotion(std::nullopt, false));
    EXPECT_FALSE(chooseReduceMotion(std::nullopt, std::nullopt));
    EXPECT_TRUE(chooseReduceMotion(true, false));
    EXPECT_FALSE(chooseReduceMotion(false, true));

    StyleState style;
    // A new StyleState starts as light, blue and with motion on. Setting those same values again
    // has to stay silent, and each real change sends one signal, which is where the counts 0 and 3
    // come from.
    QSignalSpy spy(&style, &StyleState::changed);
    style.setAppearance(Appearance::Light); // unchanged
    style.setTheme(AppTheme::Blue);
    style.setReduceMotion(false);
    EXPECT_EQ(spy.count(), 0);
    style.setAppearance(Appearance::Dark);
    style.setTheme(AppTheme::Coral);
    style.setReduceMotion(true);
    EXPECT_EQ(spy.count(), 3);
    // The token is resolved with the appearance set a few lines above, so canvas gives its dark
    // value.
    EXPECT_TRUE(sameColor(style.color(ColorToken::canvas()), grey(0.122)));
    EXPECT_TRUE(sameColor(style.accent(), accentColor(AppTheme::Coral)));
}

TEST(Motion, ReduceMotionSetsEndValuesAtOnce)
{
    StyleState style;
    style.setReduceMotion(true);
    MotionValue value(0, nullptr, &style);
    // With motion reduced, setTarget puts the value at its end before it returns, so the checks
    // need no event loop in between.
    value.setTarget(1, &MotionToken::snappy());
    EXPECT_FALSE(value.isAnimating());
    EXPECT_DOUBLE_EQ(value.value(), 1);

    GivePress give(nullptr, &style);
    give.setPressed(true);
    // The press effect is dropped altogether under reduced motion: the scale stays at 1 while the
    // button is held.
    EXPECT_DOUBLE_EQ(give.scale(), 1);

    // The first two arguments are the starting offset and opacity. Under reduced motion they are
    // skipped, and the object is at its resting state, offset 0 and opacity 1, as soon as it is
    // built.
    OpenInPlace reveal(-3, 0.4, nullptr, &style);
    EXPECT_DOUBLE_EQ(reveal.opacity(), 1);
    EXPECT_DOUBLE_EQ(reveal.offsetY(), 0);

    style.setReduceMotion(false);
    MotionValue animated(0, nullptr, &style);
    animated.setTarget(1, &MotionToken::snappy());
    EXPECT_TRUE(animated.isAnimating());
    // Starting an animation leaves the shown value where it was. It moves only as the event loop
    // runs, which the wait below does for up to 2000 ms.
    EXPECT_DOUBLE_EQ(animated.value(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !animated.isAnimating(); }, 2000));
    EXPECT_DOUBLE_EQ(animated.value(), 1);

    OpenInPlace above(-3, 0.4, nullptr, &style);
    // Read straight after construction, before any event is processed, so these are the starting
    // values passed in and not some point along the way.
    EXPECT_DOUBLE_EQ(above.opacity(), 0.4);
    EXPECT_DOUBLE_EQ(above.offsetY(), -3); // a negative travel starts above its place
    GivePress pressed(nullptr, &style);
    pressed.setPressed(true);
    // Holding the press shrinks the scale to about 0.97. The wait ends at the first reading of
    // 0.9701 or less, which leaves room for floating-point error at the end of the run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pressed.scale() <= 0.9701; }, 2000));
}

TEST(Motion, ANewRunStartsFromTheValueShownWithoutPassingThroughItsEnd)
{
    StyleState style;
    MotionValue value(0, nullptr, &style);
    value.setTarget(1, &MotionToken::quickEase());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !value.isAnimating(); }, 2000));
    ASSERT_DOUBLE_EQ(value.value(), 1);

    // Back towards 0 after a finished run, and again half-way: the value moves only from where it is.
    for (int run = 0; run < 2; ++run) {
        // Gathers the values reported while setTarget itself runs. A restart that briefly
        // announced the old or the new end value would be recorded here, and on screen it would
        // show as a flicker.
        QList<qreal> seen;
        const auto watch = QObject::connect(&value, &MotionValue::valueChanged, [&] { seen.append(value.value()); });
        const qreal before = value.value();
        value.setTarget(run == 0 ? 0 : 1, &MotionToken::quickEase());
        // Disconnecting before the event loop runs keeps the regular animation steps out of the
        // list. It also has to happen within this pass, because the lambda holds a reference to
        // seen, which ends with the pass.
        QObject::disconnect(watch);
        for (qreal v : seen) {
            EXPECT_DOUBLE_EQ(v, before) << "run " << run;
        }
        if (run == 0) {
            // Lets the first run get part of the way from 1 towards 0. The second pass then
            // reverses an animation that was caught below 0.7, so its starting value is not one of
            // the ends.
            ASSERT_TRUE(QTest::qWaitFor([&] { return value.value() < 0.7; }, 2000));
        }
    }
}

namespace {

// The area of a path, measured by filling it into a large bitmap.
double filledArea(const QPainterPath& path, const QRectF& frame)
{
    // Each unit becomes 20 by 20 pixels, so a 20-unit square is measured on a 400 by 400 image and
    // the error along curved edges stays small.
    const int scale = 20;
    QImage image((frame.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    // Applied after the scale, so the shift is in path units. It moves the frame's corner to the
    // image origin, and whatever part of the path lies outside the frame is cut off and not
    // counted.
    p.translate(-frame.topLeft());
    p.fillPath(path, Qt::black);
    p.end();
    double covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(line[x]) / 255.0;
    }
    // Turns pixels back into square units: a disc of radius 10 covers about 125,664 pixels, and
    // dividing by 400 gives 314.16.
    return covered / (scale * scale);
}

} // namespace

TEST(PieWedge, CoversItsFraction)
{
    const QRectF square(0, 0, 20, 20);
    const double disc = M_PI * 10 * 10;
    // Fractions are clamped: negative ones and NaN draw nothing, and 1.5 draws the full disc. A
    // fraction of 0.25 should cover 78.54 of the disc's 314.16 square units, give or take 2% of
    // the disc, or 6.28.
    const std::vector<std::pair<double, double>> rows {
        { -0.5, 0 },
        { 0, 0 },
        { std::nan(""), 0 },
        { 0.25, 0.25 },
        { 0.5, 0.5 },
        { 0.9, 0.9 },
        { 1, 1 },
        { 1.5, 1 },
    };
    for (const auto& [fraction, covered] : rows) {
        SCOPED_TRACE(fraction);
        EXPECT_NEAR(filledArea(pieWedgePath(square, fraction), square), disc * covered, disc * 0.02);
        EXPECT_NEAR(filledArea(sidebarWedgePath(square, fraction), square), disc * covered, disc * 0.02);
    }
    // A quarter runs from 12 o'clock to 3 o'clock: the top-right quadrant.
    const QPainterPath quarter = pieWedgePath(square, 0.25);
    // The centre is (10, 10) and y grows downwards, so (14, 6) lies up and to the right. The other
    // two points would be hit if the wedge ran anticlockwise or began at 3 o'clock.
    EXPECT_TRUE(quarter.contains(QPointF(14, 6)));
    EXPECT_FALSE(quarter.contains(QPointF(6, 6)));
    EXPECT_FALSE(quarter.contains(QPointF(14, 14)));
    // The progress pie's radius follows the smaller side; the sidebar wedge's the width.
    const QRectF wide(0, 0, 30, 10);
    // Half a disc from 12 to 6 o'clock is as tall as the full circle. In a 30 by 10 rectangle the
    // pie has radius 5 and height 10, while the sidebar wedge has radius 15 and height 30, so it
    // reaches beyond the rectangle.
    EXPECT_NEAR(pieWedgePath(wide, 0.5).boundingRect().height(), 10, 0.01);
    EXPECT_NEAR(sidebarWedgePath(wide, 0.5).boundingRect().height(), 30, 0.01);
}

TEST(Icons, CoverEverySymbolTheWindowsName)
{
    const QStringList symbols { "star.fill", "calendar", "tray", "person.2.fill", "checkmark.square.fill",
        "line.3.horizontal.decrease.circle.fill", "checkmark", "plus", "slider.horizontal.3", "chevron.right", "folder",
        "chevron.up.chevron.down", "magnifyingglass", "doc.text", "sun.max.fill", "checklist",
        "exclamationmark.triangle.fill", "xmark", "macwindow", "flag", "flag.fill", "tray.fill",
        "checkmark.circle.fill", "circle.lefthalf.filled", "minus.circle.fill", "arrow.right.circle.fill", "clock.fill",
        "questionmark.circle.fill", "exclamationmark.circle.fill", "circle.dashed", "repeat", "text.alignleft",
        "xmark.circle.fill", "trophy", "tortoise", "lock.fill", "star", "circle", "nosign", "arrow.up.right.square" };
    for (const QString& name : symbols) {
        SCOPED_TRACE(name.toStdString());
        // An unknown name ends the whole test here, since measuring an empty path would only add
        // misleading failures.
        ASSERT_TRUE(Icons::has(name));
        const QRectF box(0, 0, 24, 24);
        const double area = filledArea(Icons::path(name), box);
        // The box holds 576 square units, so a symbol has to fill more than 28.8 and less than
        // 460.8 of them.
        EXPECT_GT(area, 24 * 24 * 0.05); // visible
        EXPECT_LT(area, 24 * 24 * 0.8); // not a blob
        // filledArea ignores anything outside the box, so overflow has to be caught separately.
        // Half a unit is tolerated on each side.
        EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(Icons::path(name).boundingRect()));
    }
    EXPECT_TRUE(Icons::path(QStringLiteral("no.such.symbol")).isEmpty());

    // Tinted at paint time, in device pixels.
    const QIcon icon = Icons::icon(QStringLiteral("plus"), QColor(255, 0, 0));
    const QPixmap pixmap = icon.pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    // At a ratio of 2 the 16-point icon has 32 by 32 pixels, and (16, 16) is in the middle, where
    // the bars of the plus cross, so the pure tint colour is expected there.
    EXPECT_EQ(pixmap.toImage().pixelColor(16, 16), QColor(255, 0, 0));
}

TEST(Art, DrawsEveryImageName)
{
    QStringList expected;
    // Six drawings in three themes make 18 names, and the two without variants bring the list to
    // 20. The order is compared too: drawing first, then theme.
    for (const char* base : { "EmptyInbox", "EmptyUpcoming", "FirstRunWelcome", "MomentAllCaughtUp", "FirstRunAllSet",
             "FirstRunStartFresh" }) {
        for (AppTheme theme : allAppThemes)
            expected.append(themedAssetName(QString::fromLatin1(base), theme));
    }
    expected << "FirstRunFolder"
             << "FirstRunVault";
    EXPECT_EQ(Art::allImageNames(), expected);
    QHash<QByteArray, QString> seen;
    for (const QString& name : expected) {
        SCOPED_TRACE(name.toStdString());
        const QPixmap pixmap = Art::pixmap(name, 60, 1);
        // The 60 is the height, and the width follows as 80, a 4:3 shape. The assertion also
        // guards the loops below, whose threshold is worked out from that size.
        ASSERT_EQ(pixmap.size(), QSize(80, 60));
        const QImage image = pixmap.toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        // More than 480 of the 4800 pixels have to be mostly opaque, which an empty or nearly
        // empty drawing would not reach.
        EXPECT_GT(opaque, 80 * 60 / 10);
        // Every variant is an image of its own.
        const QByteArray bytes(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        EXPECT_FALSE(seen.contains(bytes)) << "same as " << seen.value(bytes).toStdString();
        seen.insert(bytes, name);
    }
    EXPECT_FALSE(Art::has(QStringLiteral("EmptyInboxRed")));
}

TEST(NotePalette, HashesTheLowerCasedName)
{
    // The two spellings of the Alpha path must share index 7, so the case of a name does not
    // affect its colour. The indices are fixed numbers, so replacing the hash fails here even if
    // the new one also ignores case, because existing names would change colour.
    const std::vector<std::pair<QString, int>> rows {
        { "", 5 },
        { "Inbox", 3 },
        { "Projects/Alpha.md", 7 },
        { "projects/alpha.md", 7 },
        { "a", 4 },
        { QStringLiteral("ÄRGER.md"), 1 },
    };
    for (const auto& [name, index] : rows)
        EXPECT_EQ(paletteIndex(name), index) << name.toStdString();
    EXPECT_EQ(notePaletteColor(0), SystemColor::blue());
    EXPECT_EQ(notePaletteColor(7), SystemColor::cyan());
}

TEST(Components, StatKeepsItsLabelWhereTheNumberArrives)
{
    StyleState style;
    // Starts without a value, the state in which a spinner takes the number's place. Fixing its
    // phase and sizing the widget once makes the two grabs comparable pixel by pixel.
    Stat stat(std::nullopt, QStringLiteral("Done"), nullptr, &style);
    stat.setSpinnerPhase(0);
    stat.resize(stat.sizeHint());
    const QImage before = stat.grab().toImage();
    stat.setValue(1234);
    const QImage after = stat.grab().toImage();
    // The caption rows (below the 27-point slot and the top padding) are drawn identically.
    const int top = 12 + 27 + 1;
    EXPECT_EQ(before.copy(0, top, before.width(), before.height() - top),
        after.copy(0, top, after.width(), after.height() - top));
    EXPECT_EQ(formatStatValue(1234), QStringLiteral("1,234"));
}

TEST(Components, DisabledProminentButtonIsFaint)
{
    for (bool pressed : { false, true }) {
        // The fields are filled by position, so reordering AuroraButtonLook changes what these
        // rows mean. With the fourth value false the opacity is 0.45 whether pressed or not:
        // disabled takes precedence over pressed.
        AuroraButtonLook look { true, true, accentColor(AppTheme::Blue), false, pressed };
        EXPECT_DOUBLE_EQ(auroraButtonOpacity(look), 0.45);
    }
    AuroraButtonLook pressed { true, false, accentColor(AppTheme::Blue), true, true };
    EXPECT_DOUBLE_EQ(auroraButtonOpacity(pressed), 0.8);
    pressed.pressed = false;
    EXPECT_DOUBLE_EQ(auroraButtonOpacity(pressed), 1.0);
    // Large and regular sizes differ by the padding table.
    const QSizeF large = auroraButtonSize(QStringLiteral("Go"), AuroraButtonLook { false, true, {}, true, false });
    const QSizeF regular = auroraButtonSize(QStringLiteral("Go"), AuroraButtonLook { false, false, {}, true, false });
    // The two looks differ only in their second value, the size. The large button should be about
    // 12 units wider, with one unit of slack.
    EXPECT_GT(large.width() - regular.width(), 12 - 1);
}

TEST(Components, EmptyStateFollowsTheTheme)
{
    // Declared before the three views, so it is destroyed after them and the pointer they were
    // given stays valid for their whole life.
    StyleState style;
    // The title contains markup characters on purpose. The label's format has to be plain text, or
    // "<b>" would be read as a tag and not shown.
    EmptyStateView withArt(QStringLiteral("<b>Inbox & zero</b>"), QStringLiteral("Message"), EmptyArt::Inbox,
        EmptyStateAction { QStringLiteral("Add"), true, {} }, nullptr, &style);
    EmptyStateView folder(
        QStringLiteral("Folder"), QStringLiteral("Message"), EmptyArt::Folder, std::nullopt, nullptr, &style);
    EmptyStateView plain(
        QStringLiteral("Nothing"), QStringLiteral("Message"), std::nullopt, std::nullopt, nullptr, &style);
    ASSERT_NE(withArt.artView(), nullptr);
    EXPECT_EQ(withArt.artView()->height(), 120);
    EXPECT_EQ(withArt.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(withArt.messageLabel()->maximumWidth(), 360);
    EXPECT_EQ(plain.artView(), nullptr);
    EXPECT_EQ(plain.actionButton(), nullptr);
    EXPECT_GT(withArt.titleLabel()->font().pointSizeF(), plain.titleLabel()->font().pointSizeF());
    EXPECT_EQ(withArt.artView()->imageName(), QStringLiteral("EmptyInbox"));
    // No view is rebuilt or told directly: the change reaches them through the shared StyleState.
    // The inbox art and the button accent follow it, while the folder art has no variant and keeps
    // its name.
    style.setTheme(AppTheme::Obsidian);
    EXPECT_EQ(withArt.artView()->imageName(), QStringLiteral("EmptyInboxObsidian"));
    EXPECT_EQ(folder.artView()->imageName(), QStringLiteral("FirstRunFolder"));
    EXPECT_TRUE(sameColor(withArt.actionButton()->look().accent, accentColor(AppTheme::Obsidian)));
}

TEST(Components, SkeletonShimmersOnlyWhileShown)
{
    StyleState style;
    style.setReduceMotion(true); // the shimmer runs anyway
    SkeletonView skeleton(SkeletonView::Sidebar, nullptr, &style);
    skeleton.resize(240, 300);
    // Building and resizing the view must not start the shimmer; showing it does and hiding it
    // stops it, so a hidden placeholder does not keep an animation running.
    EXPECT_FALSE(skeleton.isShimmering());
    skeleton.show();
    EXPECT_TRUE(skeleton.isShimmering());
    skeleton.hide();
    EXPECT_FALSE(skeleton.isShimmering());
    EXPECT_EQ(skeletonListBars().size(), 5);
    EXPECT_DOUBLE_EQ(skeletonListBars()[3].opacity, 0.7);
    EXPECT_EQ(skeletonSidebarBars().size(), 7);
    int indented = 0;
    // Counts the bars set in by 16 units, which should be three of the seven, so the placeholder
    // keeps the nested look of a sidebar.
    for (const SkeletonBar& bar : skeletonSidebarBars())
        indented += bar.indent == 16 ? 1 : 0;
    EXPECT_EQ(indented, 3);
}
