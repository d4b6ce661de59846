// zembra-render: writes offscreen screenshots of the app's widgets, one PNG per state, theme and appearance.
#include "Gallery.h"
#include "RenderDetail.h"
#include "RenderInsights.h"
#include "RenderOnboarding.h"
#include "RenderPlan.h"
#include "RenderRows.h"
#include "RenderSettings.h"
#include "RenderSidebar.h"
#include "RenderVaultSettings.h"
#include "RenderWindow.h"

#include "app/style/AppPalette.h"
#include "app/style/StyleState.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QPixmap>
#include <QSize>
#include <QTextStream>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <optional>

using namespace zembra;

namespace {

// One stream for the whole run, made on first use. Problems go here, so standard output carries
// only the lines about written images.
QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The names accepted on the command line, also used for the help text. The first four are spelled
// out here; the others come from the functions next to their renderers. A new name also needs a
// branch in main(), or it falls through to the sidebar renderer.
const QStringList& knownStates()
{
    static const QStringList states = QStringList { QStringLiteral("gallery"), QStringLiteral("sidebar"),
        QStringLiteral("sidebar-loading"), QStringLiteral("sidebar-novault") }
        + rowStates() + windowStates() + insightStates() + planStates() + detailStates() + onboardingStates()
        + vaultSettingsStates() + settingsStates();
    return states;
}

// The value of `--scale S` or `--scale=S` on the command line, read before the application exists (the scale
// is fixed when it starts); empty when the option is not given.
QByteArray scaleArgument(int argc, char** argv)
{
    // The first match wins. A `--scale` that is the last argument has no value to read and is
    // passed over here; the parser reports it later.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--scale" && i + 1 < argc)
            return QByteArray(argv[i + 1]);
        // The prefix is eight characters long, so "--scale=1.5" gives "1.5".
        if (arg.startsWith("--scale="))
            return arg.mid(8);
    }
    return {};
}

// "WxH" with both sides at least 1; none otherwise.
std::optional<QSize> sizeFromText(const QString& text)
{
    // "640x720" gives two parts; "640" gives one and "640x720x2" three, and both are refused.
    const QStringList parts = text.split(u'x');
    if (parts.size() != 2)
        return std::nullopt;
    bool okWidth = false;
    bool okHeight = false;
    const QSize size(parts[0].toInt(&okWidth), parts[1].toInt(&okHeight));
    // toInt() yields 0 for text that is no whole number, so the flags tell a bad side such as
    // "64a" from a real value.
    if (!okWidth || !okHeight || size.width() < 1 || size.height() < 1)
        return std::nullopt;
    return size;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen, at twice the pixel density unless --scale says otherwise, whatever the caller's session says.
    const QByteArray scaleText = scaleArgument(argc, argv);
    bool scaleOk = scaleText.isEmpty();
    const double scale = scaleText.isEmpty() ? 2.0 : scaleText.toDouble(&scaleOk);
    if (!scaleOk || scale < 0.5 || scale > 4) {
        fprintf(stderr, "zembra-render: --scale takes a factor from 0.5 to 4\n");
        return 2;
    }
    // Qt reads these variables while the application object is built, so they have to be set
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zembra-render"));
    // Fixes date texts and the first day of the week, so images do not vary with the machine's
    // locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes <state>-<theme>-<appearance>.png for each state."));
    parser.addHelpOption();
    QCommandLineOption outOption(
        QStringLiteral("out"), QStringLiteral("Folder to write the images to."), QStringLiteral("DIR"));
    QCommandLineOption themeOption(QStringLiteral("theme"), QStringLiteral("blue, coral, obsidian or all (default)."),
        QStringLiteral("T"), QStringLiteral("all"));
    QCommandLineOption appearanceOption(QStringLiteral("appearance"), QStringLiteral("light, dark or both (default)."),
        QStringLiteral("A"), QStringLiteral("both"));
    QCommandLineOption vaultOption(
        QStringLiteral("vault"), QStringLiteral("Vault folder for the sidebar states."), QStringLiteral("DIR"));
    QCommandLineOption todayOption(
        QStringLiteral("today"), QStringLiteral("The day to render for (yyyy-MM-dd)."), QStringLiteral("DAY"));
    QCommandLineOption sizeOption(QStringLiteral("size"),
        QStringLiteral("Size of every state's widget in points, instead of the state's own."), QStringLiteral("WxH"));
    // The value was already read by scaleArgument(); the option is declared so that the parser
    // accepts it and the help lists it.
    QCommandLineOption scaleOption(
        QStringLiteral("scale"), QStringLiteral("Pixels per point (default 2)."), QStringLiteral("S"));
    parser.addOptions({ outOption, themeOption, appearanceOption, vaultOption, todayOption, sizeOption, scaleOption });
    parser.addPositionalArgument(
        QStringLiteral("STATE"), knownStates().join(QStringLiteral(", ")), QStringLiteral("STATE..."));
    // Ends the process itself for --help and for options it does not know.
    parser.process(app);

    if (!parser.isSet(outOption)) {
        err() << "zembra-render: --out DIR is required\n";
        return 2;
    }
    const QStringList states = parser.positionalArguments();
    if (states.isEmpty()) {
        err() << "zembra-render: name at least one state (" << knownStates().join(QStringLiteral(", ")) << ")\n";
        return 2;
    }
    // Every name is checked before anything is drawn, so a mistyped one leaves no half-finished
    // set of images. Errors in the arguments exit with 2, failures while working with 1.
    for (const QString& state : states) {
        if (!knownStates().contains(state)) {
            err() << "zembra-render: unknown state \"" << state << "\"\n";
            return 2;
        }
    }
    QList<AppTheme> themes;
    const QString themeText = parser.value(themeOption);
    if (themeText == QLatin1String("all")) {
        themes = { allAppThemes.begin(), allAppThemes.end() };
    } else if (const auto theme = appThemeFromRawValue(themeText)) {
        themes = { *theme };
    } else {
        err() << "zembra-render: unknown theme \"" << themeText << "\"\n";
        return 2;
    }
    QList<Appearance> appearances;
    const QString appearanceText = parser.value(appearanceOption);
    // "both" passes both tests and "light" or "dark" one of them; any other word passes neither,
    // and the empty list is the sign of an error.
    if (appearanceText == QLatin1String("both") || appearanceText == QLatin1String("light"))
        appearances.append(Appearance::Light);
    if (appearanceText == QLatin1String("both") || appearanceText == QLatin1String("dark"))
        appearances.append(Appearance::Dark);
    if (appearances.isEmpty()) {
        err() << "zembra-render: unknown appearance \"" << appearanceText << "\"\n";
        return 2;
    }
    // A fixed day rather than the system's, so the dates written into the sample vaults stay the
    // same from run to run.
    QDate today = QDate(2024, 5, 3);
    if (parser.isSet(todayOption)) {
        today = QDate::fromString(parser.value(todayOption), Qt::ISODate);
        if (!today.isValid()) {
            err() << "zembra-render: --today takes a day as yyyy-MM-dd\n";
            return 2;
        }
    }
    std::optional<QSize> size;
    if (parser.isSet(sizeOption)) {
        size = sizeFromText(parser.value(sizeOption));
        if (!size) {
            err() << "zembra-render: --size takes WxH in points, as 640x720\n";
            return 2;
        }
    }
    const QString outDir = parser.value(outOption);
    // Also succeeds when the folder already exists.
    if (!QDir().mkpath(outDir)) {
        err() << "zembra-render: cannot create " << outDir << "\n";
        return 1;
    }
    const QString vaultDir = parser.value(vaultOption);

    int failures = 0;
    // Each combination gets its own style and scene, so nothing done to one picture's state
    // carries over to the next. With three themes and both appearances, one state gives six
    // images.
    for (const QString& state : states) {
        for (AppTheme theme : themes) {
            for (Appearance appearance : appearances) {
                StyleState style;
                style.setTheme(theme);
                style.setAppearance(appearance);
                style.setReduceMotion(true); // every view at its end state
                // The stock Qt parts in the look's colours, as the app sets them.
                QApplication::setPalette(applicationPalette(appearance, theme));
                // Declared after `style` so that it is destroyed first: the scene's widgets are
                // given a pointer to that style.
                std::unique_ptr<RenderScene> scene;
                QString problem;
                // The branches test the same lists that knownStates() joins. The sidebar names
                // have no list, so they are what remains for the last branch.
                if (state == QLatin1String("gallery"))
                    scene = std::make_unique<RenderScene>(buildGallery(style));
                else if (windowStates().contains(state))
                    scene = renderWindowScene(state, style, today, problem);
                else if (planStates().contains(state))
                    scene = renderPlanScene(state, style, today, problem);
                else if (insightStates().contains(state))
                    scene = renderInsightsScene(state, style, today, problem);
                else if (onboardingStates().contains(state))
                    scene = renderOnboardingScene(state, style, vaultDir, today, problem);
                else if (detailStates().contains(state))
                    scene = renderDetailScene(state, style, today, problem);
                else if (vaultSettingsStates().contains(state))
                    scene = renderVaultSettingsScene(state, style, vaultDir, today, problem);
                else if (settingsStates().contains(state))
                    scene = renderSettingsScene(state, style, vaultDir, today, problem);
                else if (rowStates().contains(state))
                    scene = renderRowsScene(state, style, today, problem);
                else
                    scene = renderSidebarScene(state, style, vaultDir, today, problem);
                // A renderer that fails returns null and explains itself in `problem`. The run
                // goes on with the remaining combinations, and the failure shows in the exit
                // status.
                if (!scene) {
                    err() << "zembra-render: " << state << ": " << problem << "\n";
                    ++failures;
                    continue;
                }
                QWidget* widget = scene->widget();
                // The widget goes through showing and layout as usual without a window appearing.
                widget->setAttribute(Qt::WA_DontShowOnScreen);
                if (size)
                    widget->resize(*size);
                // The order matters: prepare() comes after show() because some scenes stop a
                // transition half-way, and transitions run only on a shown widget. The events are
                // then processed so that pending layout and updates are done before the grab.
                widget->show();
                scene->prepare();
                QApplication::processEvents();
                // The pixmap is measured in device pixels: a widget of 720 by 424 at scale 2 gives
                // 1440 by 848, which is also the size printed below.
                const QPixmap pixmap = widget->grab();
                const QString name
                    = QStringLiteral("%1-%2-%3.png")
                          .arg(state, rawValue(theme),
                              appearance == Appearance::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
                const QString path = QDir(outDir).filePath(name);
                if (!pixmap.save(path, "PNG")) {
                    err() << "zembra-render: cannot write " << path << "\n";
                    ++failures;
                    continue;
                }
                QTextStream(stdout) << path << " " << pixmap.width() << "x" << pixmap.height() << "\n";
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
