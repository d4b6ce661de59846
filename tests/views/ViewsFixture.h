#pragma once

#include "engine/TaskParser.h"
#include "index/TaskIndex.h"
#include "state/AppState.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <memory>
#include <utility>

namespace zembra::test {

inline const QString kVaultRoot = QStringLiteral("/v");

inline QUrl vaultNote(const QString& file)
{
    return QUrl::fromLocalFile(kVaultRoot + u'/' + file);
}

inline Vault rowsVault()
{
    return Vault { QStringLiteral("v"), QStringLiteral("Vault"), QUrl::fromLocalFile(kVaultRoot) };
}

inline TaskRows noteRows(const QString& text, const QUrl& url = vaultNote(QStringLiteral("note.md")))
{
    return TaskRows::ofNote(TaskParser::parseBlock(text, url));
}

// The texts of the rows, in order.
inline QStringList texts(const TaskRows& rows)
{
    QStringList out;
    for (qsizetype row = 0; row < rows.size(); ++row)
        out.append(rows.block(row).text(rows.task(row)).toString());
    return out;
}

// An index over notes of the vault "/v" for one day.
struct NotesIndex {
    // Notes with the same text as in `earlier` keep its blocks, as an update of the index leaves the notes it
    // does not name.
    NotesIndex(const QList<std::pair<QString, QString>>& notes, const QDate& day,
        std::optional<QUrl> dailyNote = std::nullopt, WaitingRule waiting = {}, const NotesIndex* earlier = nullptr)
    {
        for (const auto& [file, text] : notes) {
            const QUrl url = vaultNote(file);
            texts.insert(url, text);
            if (earlier && earlier->texts.value(url) == text && earlier->table.contains(url))
                table.insert(url, earlier->table.value(url));
            else
                table.insert(url, TaskParser::parseBlock(text, url));
        }
        TaskIndex::Inputs inputs;
        inputs.vault = rowsVault();
        inputs.day = day;
        inputs.dailyNoteURL = dailyNote;
        inputs.waiting = std::move(waiting);
        index = std::make_unique<TaskIndex>(table, inputs);
    }
    TasksByFile table;
    QHash<QUrl, QString> texts;
    std::unique_ptr<TaskIndex> index;
};

} // namespace zembra::test
