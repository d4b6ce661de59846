/*
 * Turns a click on a wiki link into either a list selection or an opened note. handleOpenURL tries
 * the lists first, synchronously through matchingNoteList; without a match it forms the editor URL
 * in the background and opens it back in the requester's context. Handled therefore means that the
 * click was taken over, not that a note was opened, which the callback reports later.
 */
#include "vaults/WikiLinkHandler.h"

#include "engine/WikiLinks.h"
#include "platform/Concurrency.h"
#include "platform/UrlOpener.h"
#include "vaults/EditorLinks.h"
#include "vaults/LinkOpening.h"

#include <QFileInfo>

namespace zembra {

std::optional<TaskList> WikiLinkHandler::matchingNoteList(
    const QString& target, const QList<TaskList>& lists, const Vault& vault)
{
    const QString key = WikiLinks::normalizedTarget(target).toLower();
    if (key.isEmpty())
        return std::nullopt;
    std::optional<TaskList> best;
    qsizetype bestLength = 0;
    for (const TaskList& list : lists) {
        if (list.kind() != TaskList::File)
            continue;
        if (QFileInfo(list.fileURL().path()).suffix().toLower() != u"md")
            continue;
        const auto relative = vaultRelativePath(list.fileURL(), vault);
        if (!relative)
            continue;
        // The suffix test above guarantees the three characters of ".md" cut here. The slash keeps
        // matches to whole components: key "b" matches "a/b" but not "a/ab".
        const QString path = relative->chopped(3).toLower();
        if (path != key && !path.endsWith(u'/' + key))
            continue;
        // Strictly shorter, so an equally short later list does not displace the first.
        if (!best || path.size() < bestLength) {
            best = list;
            bestLength = path.size();
        }
    }
    return best;
}

WikiLinkHandler::OpenURLAction WikiLinkHandler::handleOpenURL(const QUrl& url, AppStateServices& state,
    const std::function<void(const TaskList&)>& selectList, QObject* context, UrlOpener& opener,
    std::function<void(bool)> opened)
{
    const auto target = WikiLinks::targetFromURL(url);
    if (!target)
        return OpenURLAction::SystemAction;
    const auto vault = state.selectedVault();
    if (!vault)
        return OpenURLAction::Discarded;
    if (const auto list = matchingNoteList(*target, state.lists(), *vault)) {
        selectList(*list);
        return OpenURLAction::Handled;
    }

    const QString name = WikiLinks::normalizedTarget(*target);
    // Name and vault are copied into the closures because both run after this call may have
    // returned; the opener is held by reference.
    runInBackground(
        context,
        [name, vault = *vault]() -> std::optional<QUrl> {
            return vault.isObsidian ? obsidianOpenURL(name, vault) : resolveNoteURL(name, vault);
        },
        [vault = *vault, &opener, opened = std::move(opened)](const std::optional<QUrl>& editorURL) {
            // Without an editor URL the && stops before LinkOpening::open, and the callback gets
            // false.
            const bool ok = editorURL && LinkOpening::open(*editorURL, vault, opener).hasValue();
            if (opened)
                opened(ok);
        });
    return OpenURLAction::Handled;
}

} // namespace zembra
