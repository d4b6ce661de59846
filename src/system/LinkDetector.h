#pragma once

#include <QList>
#include <QStringView>
#include <QUrl>

namespace zembra {

// Finds the links written in a text, in text order: "scheme://…" addresses, "www.…" addresses (as http) and
// e-mail addresses (as mailto). Punctuation that ends a sentence or closes a bracket opened before the link is
// not part of the link. Safe on any thread.
class LinkDetector {
public:
    LinkDetector() = delete;

    struct Link {
        qsizetype start = 0;
        qsizetype length = 0;
        QUrl url;
    };

    static QList<Link> detect(QStringView text);
    // Whether the text may hold a link at all (a cheap look for "://", "www." or "@").
    static bool mayContainLink(QStringView text);
};

} // namespace zembra
