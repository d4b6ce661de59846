#pragma once

#include "platform/Expected.h"

#include <QString>
#include <QStringList>

class QIODevice;

namespace zembra {

// Text handed to the app from outside (the bus, `zembra --add-text`) is taken only up to 64 KiB of UTF-8; longer
// text is refused whole, before any cleaning.
inline constexpr qsizetype kCaptureLimitBytes = 64 * 1024;

bool exceedsCaptureLimit(const QString& text);
QString captureTooLongSentence();
// The sentence for text that leaves no title after cleaning.
QString captureBlankSentence();

// Reads `input` to its end, at most one byte past the limit: too long or not UTF-8 gives a sentence.
Expected<QString, QString> readCaptureText(QIODevice& input);

// What `zembra` was asked to do at start.
struct LaunchCommand {
    enum class Kind {
        Open, // the window app (a running one comes forward)
        QuickAdd, // the quick-add panel
        AddText, // the quick-add panel holding `text`
        ShowToday, // the main window on the Today list
        Help, // the usage text, nothing started
    };
    Kind kind = Kind::Open;
    QString text;
};

struct LaunchError {
    QString sentence;
    int exitCode = 2;
};

// The arguments after the program name. "--add-text -" reads the text from `standardInput`. Text that is too
// long or cleans to nothing is refused here, before any window or bus is touched.
Expected<LaunchCommand, LaunchError> parseLaunchCommand(const QStringList& arguments, QIODevice* standardInput);
QString launchUsage();

} // namespace zembra
