/*
 * Turns the command-line arguments into one launch command and checks any text that comes with it.
 * Text given as an argument is measured in place, while text from standard input is read under the
 * same byte limit and decoded; both then pass the same test for blank text. Failures come back as
 * sentences: a text that is refused sets the error's second field to 1, a misused option leaves it
 * at its default.
 */
#include "app/CaptureInput.h"

#include "engine/CaptureText.h"

#include <QIODevice>
#include <QStringDecoder>

namespace zembra {

// Measures the text as UTF-8 without encoding it. A text of exactly the limit is still accepted.
bool exceedsCaptureLimit(const QString& text)
{
    // At most three UTF-8 bytes per UTF-16 unit: short text needs no count.
    if (text.size() * 3 <= kCaptureLimitBytes)
        return false;
    // Longer text may still fit, since an ASCII character takes one byte rather than three, so the
    // exact size is counted here.
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
            && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            // A surrogate pair is two units but one character of four bytes, so the second unit is
            // skipped. A lone surrogate falls through to three bytes.
            bytes += 4;
            ++i;
        } else
            bytes += 3;
        if (bytes > kCaptureLimitBytes)
            return true;
    }
    return false;
}

QString captureTooLongSentence()
{
    return QStringLiteral("The text is longer than 64 KiB, so nothing was put into the quick-add form.");
}

QString captureBlankSentence()
{
    return QStringLiteral("The text holds nothing to add as a task.");
}

Expected<QString, QString> readCaptureText(QIODevice& input)
{
    // Reads at most one byte beyond the limit: that byte proves the input too long without taking
    // in the rest. With exactly the limit held, the next read asks for one byte, and getting none
    // ends the loop with the text accepted.
    QByteArray bytes;
    while (bytes.size() <= kCaptureLimitBytes) {
        const QByteArray chunk = input.read(kCaptureLimitBytes + 1 - bytes.size());
        // A blocking read gives nothing only at the end of the input (or on an error).
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > kCaptureLimitBytes)
        return unexpected(captureTooLongSentence());
    // Decoding waits until all the bytes are there, so a character split between two reads stays
    // whole. The decoder works when its result is converted to the string, so the error check has
    // to follow that line.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return unexpected(QStringLiteral("The text is not valid UTF-8, so nothing was put into the quick-add form."));
    return text;
}

QString launchUsage()
{
    return QStringLiteral("Usage: zembra [--quick-add | --show-today | --add-text TEXT | --add-text -]\n"
                          "  (no option)      open Zembra, or bring the running one forward\n"
                          "  --quick-add      show the quick-add panel\n"
                          "  --show-today     open Zembra on the Today list\n"
                          "  --add-text TEXT  show the quick-add panel holding TEXT (- reads it from standard input);\n"
                          "                   the task is added only when you confirm the form\n");
}

// The arguments must come without the program's name, because the first entry is taken as the
// option. The input may be null unless the text is "-".
Expected<LaunchCommand, LaunchError> parseLaunchCommand(const QStringList& arguments, QIODevice* standardInput)
{
    if (arguments.isEmpty())
        return LaunchCommand {};
    const QString& option = arguments.constFirst();
    if ((option == QLatin1String("--help") || option == QLatin1String("-h")) && arguments.size() == 1)
        return LaunchCommand { LaunchCommand::Kind::Help, {} };
    if (option == QLatin1String("--quick-add") && arguments.size() == 1)
        return LaunchCommand { LaunchCommand::Kind::QuickAdd, {} };
    if (option == QLatin1String("--show-today") && arguments.size() == 1)
        return LaunchCommand { LaunchCommand::Kind::ShowToday, {} };
    if (option == QLatin1String("--add-text")) {
        // The count is tested inside this branch, so a missing text gets its own sentence; the
        // options above fall through to the unknown-option error when more arguments follow them.
        if (arguments.size() != 2)
            return unexpected(
                LaunchError { QStringLiteral("--add-text takes one text, or - to read standard input.") });
        QString text = arguments.at(1);
        if (text == QLatin1String("-")) {
            if (!standardInput)
                return unexpected(LaunchError { QStringLiteral("There is no standard input to read the text from.") });
            Expected<QString, QString> read = readCaptureText(*standardInput);
            if (!read)
                return unexpected(LaunchError { read.error(), 1 });
            text = std::move(read.value());
        } else if (exceedsCaptureLimit(text)) {
            return unexpected(LaunchError { captureTooLongSentence(), 1 });
        }
        // The title is only tested for here; the command carries the text as it was given.
        if (!taskTitleFromServiceText(text))
            return unexpected(LaunchError { captureBlankSentence(), 1 });
        return LaunchCommand { LaunchCommand::Kind::AddText, std::move(text) };
    }
    return unexpected(LaunchError { QStringLiteral("Unknown option \"%1\".").arg(option) });
}

} // namespace zembra
