#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace quorvane {

// How the loopback sign-in listener judges one request the browser sent it, and the page it
// answers with. Pure functions of the bytes received, so that they can be tested and fuzzed
// without sockets.
class LoopbackOAuthRequest {
public:
    // More than this many bytes before a request is judged is refused as too large.
    static constexpr qsizetype maximumRequestSize = 65'536;

    struct Judgement {
        // "200 OK", "400 Bad Request" or "413 Content Too Large".
        QString status;
        // The sentence on the page.
        QString message;
        // The request's URL when it has the right path and state: the sign-in's result.
        std::optional<QUrl> acceptedURL;

        bool operator==(const Judgement&) const = default;
    };

    // Judges a complete request head (or whatever arrived before the peer stopped): only a GET
    // of the callback path whose first "state" item equals the expected state is accepted. An
    // accepted redirect that carries an error or no code is accepted all the same (the browser
    // sign-in reports it), but its page says the sign-in did not complete.
    static Judgement judge(const QByteArray& buffer, const QString& callbackHost, const QString& callbackPath,
                           const QString& expectedState);

    // The reply to a request that was too large.
    static Judgement tooLarge();

    // The complete HTTP reply: status line, four header lines, blank line, HTML page with the
    // message escaped.
    static QByteArray response(const QString& status, const QString& message);

    // The query items of a URL in their order, names and values percent-decoded; an item
    // without "=" has no value. A "+" stays a "+".
    static QList<std::pair<QString, std::optional<QString>>> queryItems(const QUrl& url);

    // The first item of that name: nothing when there is none; an empty optional inside when it
    // has no value.
    static std::optional<std::optional<QString>> firstQueryItem(const QUrl& url, const QString& name);
};

} // namespace quorvane
