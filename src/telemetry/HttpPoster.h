#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <chrono>
#include <utility>

namespace zembra {

struct HttpRequest {
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct HttpResponse {
    int status = 0; // the HTTP status code; 0 when no HTTP answer arrived (transport error, time-out)
    bool transportError = false;

    // Only a 2xx answer counts as sent; a redirect is a failure and is never followed.
    bool isSuccess() const { return !transportError && status >= 200 && status <= 299; }
};

// Sends one HTTP POST and waits for its answer. Blocking: telemetry calls it on its own worker thread.
class HttpPoster {
public:
    virtual ~HttpPoster() = default;
    virtual HttpResponse post(const HttpRequest& request) = 0;
};

// The poster over QNetworkAccessManager: a transfer time-out (15 s unless told otherwise), redirects returned
// as they are (never followed, so headers never reach another host), no cookies kept between posts. Any thread
// may call it; each post runs its own event loop on the calling thread.
class NetworkHttpPoster final : public HttpPoster {
public:
    explicit NetworkHttpPoster(std::chrono::milliseconds transferTimeout = std::chrono::seconds(15));
    HttpResponse post(const HttpRequest& request) override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace zembra
