#include "system/LinkDetector.h"

#include <QRegularExpression>

namespace zembra {

namespace {

const QRegularExpression& linkPattern()
{
    // The lookbehinds keep a match from starting in the middle of a word or address. With Unicode
    // properties on, \w covers accented letters too.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![\w.+\-])([A-Za-z][A-Za-z0-9+.\-]*://[^\s<>"]+))"
                       R"(|(?<![\w.@/\-])(www\.[^\s<>"]+))"
                       R"(|(?<![\w.%+\-])([A-Za-z0-9._%+\-]+@[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)"
                       R"((?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)*\.[A-Za-z]{2,})(?![\w\-]))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The length of the link once trailing punctuation is taken off: sentence marks always, a closing bracket when
// the link holds fewer opening ones of its kind.
qsizetype trimmedLength(QStringView link)
{
    qsizetype end = link.size();
    while (end > 0) {
        const QChar last = link[end - 1];
        if (QStringView(u".,;:!?'\"*_~").contains(last)) {
            --end;
            continue;
        }
        const auto unbalanced = [&](QChar open, QChar close) {
            const QStringView head = link.first(end);
            return last == close && head.count(open) < head.count(close);
        };
        if (unbalanced(u'(', u')') || unbalanced(u'[', u']') || unbalanced(u'{', u'}')) {
            --end;
            continue;
        }
        break;
    }
    return end;
}

} // namespace

bool LinkDetector::mayContainLink(QStringView text)
{
    return text.contains(u"://") || text.contains(u"www.", Qt::CaseInsensitive) || text.contains(u'@');
}

QList<LinkDetector::Link> LinkDetector::detect(QStringView text)
{
    QList<Link> links;
    if (!mayContainLink(text))
        return links;
    QRegularExpressionMatchIterator it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        for (int group = 1; group <= 3; ++group) {
            // A group that took no part in the match starts at -1.
            if (match.capturedStart(group) < 0)
                continue;
            const QStringView found = match.capturedView(group);
            // An e-mail match ends in the letters of its last domain part, so it has nothing to
            // trim.
            const qsizetype length = group == 3 ? found.size() : trimmedLength(found);
            QString address = found.first(length).toString();
            if ((group == 1 && address.endsWith(u"://")) || (group == 2 && address.size() <= 4))
                break;
            if (group == 2)
                address.prepend(QStringLiteral("http://"));
            else if (group == 3)
                address.prepend(QStringLiteral("mailto:"));
            const QUrl url(address, QUrl::TolerantMode);
            if (url.isValid())
                links.append({ match.capturedStart(group), length, url });
            break;
        }
    }
    return links;
}

} // namespace zembra
