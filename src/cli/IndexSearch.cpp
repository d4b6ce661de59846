/*
 * Searches the stored search index for a text and prints the hits as tab-separated lines or JSON.
 * runIndexSearch checks the text, then the setting, and only then asks the reader. What it finds
 * is laid out by indexSearchText, which turns the separators inside a field into blanks; escaping
 * for a terminal comes last, over the finished text.
 */
#include "cli/IndexSearch.h"

#include "platform/Preferences.h"
#include "platform/SearchIndex.h"
#include "platform/SqliteSearchIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zembra {

namespace {

// Appends `text` to `line`, its tabs and line breaks (which would split a line of the plain answer) as blanks.
void appendOneLine(QString& line, const QString& text)
{
    // Scanning starts here, so the tabs already set between earlier fields survive.
    const qsizetype start = line.size();
    line += text;
    for (QChar* c = line.data() + start; c != line.data() + line.size(); ++c) {
        if (*c == u'\t' || *c == u'\n' || *c == u'\r')
            *c = u' ';
    }
}

// Hands `code` back so that a caller can refuse in one return statement.
ExitCode fail(CliTerminal& terminal, const QString& sentence, ExitCode code)
{
    terminal.err(QStringLiteral("zembra: ") + escapeControlCharacters(sentence) + u'\n');
    return code;
}

} // namespace

QString indexSearchText(const QList<SearchEntry>& entries, bool json)
{
    if (json) {
        QJsonArray array;
        for (const SearchEntry& entry : entries) {
            QJsonObject o;
            o.insert(QStringLiteral("id"), entry.id);
            o.insert(QStringLiteral("title"), entry.title);
            // Without a value the key is left out, so a script can tell a missing description from
            // an empty one.
            if (entry.description)
                o.insert(QStringLiteral("description"), *entry.description);
            if (entry.dueDate)
                o.insert(QStringLiteral("dueDate"), entry.dueDate->toString(QStringLiteral("yyyy-MM-dd")));
            o.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(entry.keywords));
            array.append(o);
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    // Id 2, title 4 and description 3 characters long give 2 + 4 + (3 + 1) + 2 = 12: two tabs and
    // the line break included.
    qsizetype length = 0;
    for (const SearchEntry& entry : entries)
        length += entry.id.size() + entry.title.size() + (entry.description ? entry.description->size() + 1 : 0) + 2;
    QString text;
    text.reserve(length);
    for (const SearchEntry& entry : entries) {
        appendOneLine(text, entry.id);
        text += u'\t';
        appendOneLine(text, entry.title);
        if (entry.description) {
            text += u'\t';
            appendOneLine(text, *entry.description);
        }
        text += u'\n';
    }
    return text;
}

ExitCode runIndexSearch(
    const CliCommand& command, CliTerminal& terminal, const Preferences& preferences, const QString& indexPath)
{
    // Checked before the setting, so a blank text is a usage error even while indexing is off.
    if (command.text.trimmed().isEmpty())
        return fail(terminal, QStringLiteral("search --index needs a text."), ExitCode::Usage);
    if (!preferences.get(kSpotlightIndexingEnabled)) {
        return fail(terminal,
            QStringLiteral("Search indexing is off; turn it on in Zembra\u2019s Settings to search the index."),
            ExitCode::ActionError);
    }
    SearchIndexReader reader(indexPath);
    const auto matches = reader.find({ command.text });
    if (!matches)
        return fail(terminal, matches.error(), ExitCode::ActionError);
    const QList<SearchEntry>& found = *matches;
    // With JSON, no match falls through and prints an empty array, which a script can still parse.
    if (found.isEmpty() && !command.json) {
        terminal.out(escapeControlCharacters(QStringLiteral("No open task in the search index matches \u201C")
            + command.text.trimmed() + QStringLiteral("\u201D.\n")));
        return ExitCode::Ok;
    }
    const QString text = indexSearchText(found, command.json);
    // Output that goes to a pipe or file keeps its characters unescaped.
    terminal.out(terminal.outputIsTerminal() ? escapeControlCharacters(text) : text);
    return ExitCode::Ok;
}

} // namespace zembra
