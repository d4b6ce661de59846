#pragma once

#include "cli/CliRunner.h"
#include "cli/CommandLine.h"
#include "platform/SearchIndex.h"

#include <QList>
#include <QString>

namespace zembra {

class Preferences;

// `zembra search --index TEXT`: answers from the search index file alone, without the vault, the lock or the
// app. Refuses while search indexing is off in the preferences; a file it cannot read is one sentence.
ExitCode runIndexSearch(
    const CliCommand& command, CliTerminal& terminal, const Preferences& preferences, const QString& indexPath);

// The answer as printed: one line per entry (id, title and description, separated by tabs), or a JSON array.
QString indexSearchText(const QList<SearchEntry>& entries, bool json);

} // namespace zembra
