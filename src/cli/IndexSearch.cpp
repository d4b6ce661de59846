#include "cli/IndexSearch.h"

#include "platform/Preferences.h"
#include "platform/SearchIndex.h"
#include "platform/SqliteSearchIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zembra {

namespace {

// Tabs and line breaks would split a line of the plain answer.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return text;
}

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
            if (entry.description)
                o.insert(QStringLiteral("description"), *entry.description);
            if (entry.dueDate)
                o.insert(QStringLiteral("dueDate"), entry.dueDate->toString(QStringLiteral("yyyy-MM-dd")));
            o.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(entry.keywords));
            array.append(o);
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    }
    QString text;
    for (const SearchEntry& entry : entries) {
        text += oneLine(entry.id) + u'\t' + oneLine(entry.title);
        if (entry.description)
            text += u'\t' + oneLine(*entry.description);
        text += u'\n';
    }
    return text;
}

ExitCode runIndexSearch(
    const CliCommand& command, CliTerminal& terminal, const Preferences& preferences, const QString& indexPath)
{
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
    if (found.isEmpty() && !command.json) {
        terminal.out(escapeControlCharacters(QStringLiteral("No open task in the search index matches \u201C")
            + command.text.trimmed() + QStringLiteral("\u201D.\n")));
        return ExitCode::Ok;
    }
    const QString text = indexSearchText(found, command.json);
    terminal.out(terminal.outputIsTerminal() ? escapeControlCharacters(text) : text);
    return ExitCode::Ok;
}

} // namespace zembra
