/*
 * Turns an asynchronous Qt request into one blocking call that folds the outcome into a status
 * code and a transport flag.
 */
#include "telemetry/HttpPoster.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

namespace zembra {

NetworkHttpPoster::NetworkHttpPoster(std::chrono::milliseconds transferTimeout)
    : m_timeout(transferTimeout)
{
}

HttpResponse NetworkHttpPoster::post(const HttpRequest& request)
{
    // Declared before the reply, so the reply is destroyed first, while its manager still exists.
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setTransferTimeout(int(m_timeout.count()));
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply> reply(manager.post(networkRequest, request.body));
    // A reply that has already finished will not signal again, so entering the loop then would
    // wait forever.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    HttpResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.status = status.isValid() ? status.toInt() : 0;
    // An HTTP error status is an answer; anything else that went wrong (refused, reset, timed out, TLS) is not.
    const QNetworkReply::NetworkError error = reply->error();
    // The codes for HTTP error statuses start at ContentAccessDenied, so a 404 is no transport
    // error, while a 200 whose connection drops halfway through the body has a lower code and is
    // one.
    response.transportError
        = response.status == 0 || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied);
    return response;
}

} // namespace zembra
