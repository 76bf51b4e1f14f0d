// Calendar identifiers, tokens and paging links come from the providers' answers and the
// account store: whatever their text, a client's request is built for its own service only,
// with the identifier kept inside one path segment and the token sent exactly as given, or it
// fails with the client's typed error before anything is sent.
#include "providers/GoogleCalendarClient.h"
#include "providers/GoogleCalendarClientError.h"
#include "providers/MicrosoftGraphCalendarClient.h"
#include "providers/MicrosoftGraphCalendarClientError.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorvane;

namespace {

// Input: four texts separated by NUL bytes (identifier, token, page token or paging link,
// a base URL), then eight bytes of seconds for the window's start.
struct Input {
    QString identifier;
    QString token;
    QString page;
    QString base;
    Date start;
};

Input parse(const QByteArray& bytes)
{
    const QList<QByteArray> parts = bytes.split('\0');
    Input input;
    input.identifier = QString::fromUtf8(parts.value(0));
    input.token = QString::fromUtf8(parts.value(1));
    input.page = QString::fromUtf8(parts.value(2));
    input.base = QString::fromUtf8(parts.value(3));
    qint64 seconds = 0;
    const QByteArray tail = parts.value(4).leftJustified(8, '\0', true);
    for (const char byte : tail)
        seconds = (seconds << 8) | static_cast<unsigned char>(byte);
    input.start = Date(static_cast<double>(seconds % (400LL * 366 * 86400)));
    return input;
}

void checkBearer(const RemoteHTTPRequest& request, const QString& token)
{
    if (request.header(QStringLiteral("Authorization")) != QStringLiteral("Bearer ") + token)
        std::abort();
}

void checkGoogle(const Input& input, const QUrl& base)
{
    const GoogleCalendarClient client(nullptr, base);
    try {
        const QUrl url = client.eventsURL(input.identifier, input.start, input.start.addingTimeInterval(604800.0),
                                          input.page.isEmpty() ? std::nullopt : std::optional<QString>(input.page));
        if (!url.isValid() || url.host() != base.host() || url.scheme() != base.scheme())
            std::abort();
        // The identifier is one path segment, whole: between "/calendars/" and "/events".
        const QString path = url.path(QUrl::FullyEncoded);
        const qsizetype from = path.lastIndexOf(QLatin1String("/calendars/"));
        if (from < 0 || !path.endsWith(QLatin1String("/events")))
            std::abort();
        const QString segment = path.mid(from + 11, path.size() - from - 11 - 7);
        if (segment.contains(u'/') || QUrl::fromPercentEncoding(segment.toLatin1()) != input.identifier)
            std::abort();
        checkBearer(client.makeRequest(url, input.token), input.token);
    } catch (const GoogleCalendarClientError& error) {
        if (error.kind() != GoogleCalendarClientError::Kind::invalidURL)
            std::abort();
    }
}

void checkGraph(const Input& input)
{
    const MicrosoftGraphCalendarClient client(nullptr);
    try {
        const QUrl url = client.url(
            {QStringLiteral("me"), QStringLiteral("calendars"), input.identifier, QStringLiteral("calendarView")},
            {{QStringLiteral("$select"), input.page}});
        if (!url.isValid() || url.host() != client.baseURL.host() || url.scheme() != QLatin1String("https"))
            std::abort();
        checkBearer(client.makeRequest(url, input.token), input.token);
    } catch (const MicrosoftGraphCalendarClientError& error) {
        if (error.kind() != MicrosoftGraphCalendarClientError::Kind::invalidURL)
            std::abort();
    }
    // A paging link from an answer leads to the service's own host over https, or nowhere.
    try {
        if (const auto next = client.nextPageURL(input.page)) {
            if (next->scheme().toLower() != QLatin1String("https")
                || next->host().compare(client.baseURL.host(), Qt::CaseInsensitive) != 0)
                std::abort();
        }
    } catch (const MicrosoftGraphCalendarClientError& error) {
        if (error.kind() != MicrosoftGraphCalendarClientError::Kind::invalidResponse)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Input input = parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    checkGoogle(input, GoogleCalendarClient::defaultCalendarAPIBaseURL());
    const QUrl base(input.base, QUrl::StrictMode);
    if (base.isValid() && !base.host().isEmpty())
        checkGoogle(input, base);
    checkGraph(input);
    return 0;
}
