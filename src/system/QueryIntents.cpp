/*
 * Answers questions about tasks with a spoken sentence, the matching tasks and a card. Each action
 * prepares its wording and a way to choose tasks, then hands both to one shared routine that
 * checks the vault, takes a snapshot, chooses, builds the entities and words the reply. The
 * helpers after them shorten and join titles for speech and lay the card out as text, working only
 * on what they are given.
 */
#include "system/QueryIntents.h"

#include "platform/DateFormat.h"
#include "platform/Text.h"
#include "system/SmartListReader.h"
#include "system/TaskMutation.h"

namespace zembra {

namespace {

constexpr qsizetype kSpokenTitleLength = 70;
constexpr int kSpokenTitleCount = 3;

// The texts that make one action's answer. `severalFormat` holds "%d"; `typed` follows it unformatted.
struct AnswerTexts {
    // Spoken as it stands, so it ends with its own full stop; the next two must not, since titles
    // or further words follow them.
    QString none;
    QString one;
    QString severalFormat;
    QString typed;
    AnswerSnippet snippet;
};

// The first step that fails ends the answer with its own error. `choose` gets the same snapshot
// the entities are then built from, so both see the tasks in one state.
IntentOutcome answer(IntentContext& context, const TaskIdentityStore& identities, const AnswerTexts& texts,
    const std::function<QList<TaskItem>(const SmartListReader::Snapshot&)>& choose)
{
    const auto vault = requireVaultContext(context);
    if (!vault)
        return IntentOutcome::failed(vault.error());
    const auto snapshot = SmartListReader::snapshot(context);
    if (!snapshot)
        return IntentOutcome::failed(snapshot.error());
    auto found = SmartListReader::entities(choose(*snapshot), *snapshot, identities);
    if (!found)
        return IntentOutcome::failed(found.error());
    // Worded before the entities are moved into the outcome below; after the move the list could
    // no longer be relied on.
    QString dialog = spokenAnswer(*found, texts.none, texts.one, texts.severalFormat, texts.typed);
    IntentOutcome outcome = IntentOutcome::answered(std::move(dialog), std::move(*found));
    outcome.snippet = texts.snippet;
    return outcome;
}

QString quoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

} // namespace

namespace QueryIntents {

IntentOutcome tasksDueToday(IntentContext& context, const TaskIdentityStore& identities)
{
    const AnswerTexts texts { QStringLiteral("Nothing is due today."), QStringLiteral("One task is due today"),
        QStringLiteral("%d tasks are due today"), QString(),
        AnswerSnippet { QStringLiteral("Due Today"), QStringLiteral("Nothing is due today.") } };
    return answer(context, identities, texts, &SmartListReader::dueToday);
}

IntentOutcome overdueTasks(IntentContext& context, const TaskIdentityStore& identities)
{
    const AnswerTexts texts { QStringLiteral("Nothing is overdue. You're all caught up."),
        QStringLiteral("One task is overdue"), QStringLiteral("%d tasks are overdue"), QString(),
        AnswerSnippet { QStringLiteral("Overdue"), QStringLiteral("Nothing is overdue.") } };
    return answer(context, identities, texts, &SmartListReader::overdue);
}

IntentOutcome searchTasks(IntentContext& context, const TaskIdentityStore& identities, const QString& searchText)
{
    // Checked here as well as in the shared routine, so that a missing vault is reported before
    // the user is asked for a text.
    const auto vault = requireVaultContext(context);
    if (!vault)
        return IntentOutcome::failed(vault.error());
    const QString q = searchText.trimmed();
    if (q.isEmpty())
        return IntentOutcome::needsValue(QString::fromUtf8(kSearchQuestion));
    // For "milk" and five matches the lead becomes "5 tasks mention milk". A search for "50%d"
    // keeps its "%d", since the text travels apart from the format.
    const AnswerTexts texts { QStringLiteral("No tasks mention ") + q + u'.', QStringLiteral("One task mentions ") + q,
        QStringLiteral("%d tasks mention "), q,
        AnswerSnippet {
            QStringLiteral("Tasks matching ") + quoted(q), QStringLiteral("No tasks mention ") + quoted(q) + u'.' } };
    return answer(context, identities, texts, [&q](const SmartListReader::Snapshot& snapshot) {
        return SmartListReader::searchOpenTopLevelTasks(snapshot, q);
    });
}

} // namespace QueryIntents

QString spokenAnswer(const QList<TaskEntity>& entities, const QString& none, const QString& one,
    const QString& severalFormat, const QString& typedText)
{
    const qsizetype n = entities.size();
    if (n == 0)
        return none;
    QString lead;
    if (n == 1) {
        lead = one;
    } else {
        lead = severalFormat;
        if (const qsizetype at = lead.indexOf(QStringLiteral("%d")); at >= 0)
            lead.replace(at, 2, QString::number(n));
        lead += typedText;
    }
    QStringList titles;
    for (qsizetype i = 0; i < std::min<qsizetype>(n, kSpokenTitleCount); ++i)
        titles.append(spokenTitle(entities[i]));
    // Three tasks due today give "3 tasks are due today: A, B and C."; with four the titles no
    // longer cover them all, hence "4 tasks are due today. The first 3 are A, B and C."
    if (n <= kSpokenTitleCount)
        return lead + QStringLiteral(": ") + spokenList(titles) + u'.';
    return lead + QStringLiteral(". The first ") + QString::number(titles.size()) + QStringLiteral(" are ")
        + spokenList(titles) + u'.';
}

QString spokenTitle(const TaskEntity& entity)
{
    const QString title = entity.title.trimmed();
    if (title.isEmpty())
        return QStringLiteral("an untitled task");
    // Counted in graphemes, so a letter or emoji built of several code units counts once and is
    // not split by the cut.
    if (text::graphemeCount(title) <= kSpokenTitleLength)
        return title;
    const QString head = text::leftGraphemes(title, kSpokenTitleLength).toString();
    QString cut;
    // Drops the last word of the head, as the limit may have fallen inside it.
    if (const qsizetype blank = head.lastIndexOf(u' '); blank >= 0)
        cut = head.left(blank).trimmed();
    // A title with no blank in its first 70 graphemes is cut at the limit instead of shrinking to
    // the ellipsis alone.
    if (cut.isEmpty())
        cut = head.trimmed();
    return cut + QStringLiteral("\u2026");
}

QString spokenList(const QStringList& titles)
{
    if (titles.isEmpty())
        return QString();
    // Without this case a single title would be joined to an empty list and come out as " and A".
    if (titles.size() == 1)
        return titles.first();
    return titles.mid(0, titles.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + titles.last();
}

namespace TaskAnswerSnippetView {

std::optional<QString> rowSubtitle(const TaskEntity& entity)
{
    QStringList parts;
    if (entity.dueDate)
        parts.append(DateFormat::format(*entity.dueDate, QStringLiteral("yMMMd")));
    if (entity.heading)
        parts.append(*entity.heading);
    else if (!entity.filePath.isEmpty())
        parts.append(entity.filePath);
    const QString subtitle = parts.join(QStringLiteral(" \u00B7 "));
    // Nothing to show becomes no value, so the card adds no blank second line to the row.
    if (subtitle.isEmpty())
        return std::nullopt;
    return subtitle;
}

QString render(const AnswerSnippet& snippet, const QList<TaskEntity>& entities)
{
    QString text = snippet.heading + u'\n';
    if (entities.isEmpty())
        return text + snippet.emptyMessage + u'\n';
    for (qsizetype i = 0; i < std::min<qsizetype>(entities.size(), kRowLimit); ++i) {
        const TaskEntity& entity = entities[i];
        const QString title = entity.title.isEmpty() ? QStringLiteral("an untitled task") : entity.title;
        text += (entity.isFlagged ? QStringLiteral("\u2691 ") : QStringLiteral("\u25CB ")) + title
            + QStringLiteral("  [") + entity.id + QStringLiteral("]\n");
        if (const std::optional<QString> subtitle = rowSubtitle(entity))
            text += QStringLiteral("  ") + *subtitle + u'\n';
    }
    // Eight entities give six rows and "+ 2 more"; exactly six give no such line.
    if (entities.size() > kRowLimit)
        text += QStringLiteral("+ ") + QString::number(entities.size() - kRowLimit) + QStringLiteral(" more\n");
    return text;
}

} // namespace TaskAnswerSnippetView

} // namespace zembra
