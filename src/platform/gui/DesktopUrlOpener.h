#pragma once

#include "platform/UrlOpener.h"

namespace zembra {

// Opens through QDesktopServices (xdg-open underneath) with the same refusals as every opener.
class DesktopUrlOpener final : public XdgUrlOpener {
public:
    bool openUrl(const QUrl& url) override;
    bool openFile(const QString& path) override;
};

} // namespace zembra
