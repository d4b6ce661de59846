#pragma once

#include "engine/Vault.h"
#include "platform/Expected.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace zembra {

class UrlOpener;

// Why a link was not handed to the system, as one sentence for the user.
struct LinkRefusal {
    QString message;
};

// The gate in front of the system opener. Web, mail and Obsidian URLs (http, https, mailto, obsidian) pass; a
// mail message link ("message:") passes when the desktop names an application for it.
// A file URL passes only when a vault is given and the file is a regular file inside it (also after its links
// are resolved), has no execute bit, and is a text, image, audio, video or PDF file. Everything else -
// desktop entries, programs, scripts, AppImages, other schemes - is refused with a message.
class LinkOpening {
public:
    // The URL to hand to the opener (a file URL names the link-resolved file).
    static Expected<QUrl, LinkRefusal> check(const QUrl& url, const std::optional<Vault>& vault);
    // Checks, then opens through `opener`.
    static Expected<void, LinkRefusal> open(const QUrl& url, const std::optional<Vault>& vault, UrlOpener& opener);
};

} // namespace zembra
