#pragma once

#include "engine/TaskList.h"
#include "engine/Vault.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QObject;

namespace zembra {

class UrlOpener;
class VaultManager;

// What the wiki-link click handler needs of the app state; the app state implements it. Main thread only.
class AppStateServices {
public:
    virtual ~AppStateServices() = default;
    virtual std::optional<Vault> selectedVault() const = 0;
    // The lists the sidebar offers: built-in lists, smart lists, then one note list per note with tasks.
    virtual QList<TaskList> lists() const = 0;
    // Makes the list with this id the active list; nothing when it already is.
    virtual void selectList(const QString& listId) = 0;
    virtual VaultManager& vaultManager() = 0;
};

// Clicks on private wiki-link URLs ("x-zmb-wikilink:"): show the note's own list when it has one, otherwise
// open the note in the vault's editor (Obsidian, or the note's file for a plain folder, through the link gate).
class WikiLinkHandler {
public:
    enum class OpenURLAction { Handled, Discarded, SystemAction };

    // The note list the target names: the shortest vault-relative ".md" path that equals the normalized,
    // lowercased target or ends with "/" + it; the first in list order among equally short ones.
    static std::optional<TaskList> matchingNoteList(
        const QString& target, const QList<TaskList>& lists, const Vault& vault);

    // Main thread. A URL that is not a private link goes to the system; with no selected vault the click is
    // discarded. The editor URL is formed on a background thread and opened on the main thread; `opened`, when
    // given, is called there afterwards (with false when nothing was opened). `context` is the requester: once it
    // is destroyed, nothing is opened and `opened` is not called, so `opener` need live only as long as it.
    static OpenURLAction handleOpenURL(const QUrl& url, AppStateServices& state,
        const std::function<void(const TaskList&)>& selectList, QObject* context, UrlOpener& opener,
        std::function<void(bool)> opened = {});
};

} // namespace zembra
