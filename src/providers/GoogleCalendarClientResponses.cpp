/*
 * Reads Google's responses for the client. `decodeResponse` is defined here and instantiated
 * explicitly for the user-info record and the two list-page records, so other files link against
 * only these three types. `errorMessage` pulls a readable explanation out of an error body for
 * `httpFailure`.
 */
#include "providers/GoogleCalendarClient.h"

#include "providers/GoogleCalendarClientError.h"
#include "providers/GoogleCalendarPages.h"
#include "providers/RetryAfter.h"

#include <QJsonDocument>
#include <QJsonObject>

// How the Google client reads what came back, apart from the asynchronous requests.
namespace quorvane {

using namespace Qt::StringLiterals;

template<class T>
T GoogleCalendarClient::decodeResponse(const RemoteHTTPResponse& response)
{
    // The status is checked before the body is touched. A failing response carries the body's
    // explanation and the retry-after wait in the thrown error.
    if (response.statusCode < 200 || response.statusCode > 299)
        throw GoogleCalendarClientError::httpFailure(response.statusCode, errorMessage(response.data),
                                                     retryAfterSeconds(response));
    try {
        return json::decodeFromBytes<T>(response.data);
    } catch (const JsonDecodingError&) {
        throw GoogleCalendarClientError::invalidResponse();
    }
}

template GoogleUserInfo GoogleCalendarClient::decodeResponse<GoogleUserInfo>(const RemoteHTTPResponse&);
template google::CalendarListPage
GoogleCalendarClient::decodeResponse<google::CalendarListPage>(const RemoteHTTPResponse&);
template google::EventListPage GoogleCalendarClient::decodeResponse<google::EventListPage>(const RemoteHTTPResponse&);

std::optional<QString> GoogleCalendarClient::errorMessage(const QByteArray& body)
{
    // An empty body, a body that is not JSON, or JSON that is not an object has no message.
    if (body.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Strings that are empty count as absent, so the search moves on to the next key.
    const auto text = [](const QJsonValue& value) -> std::optional<QString> {
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
        return std::nullopt;
    };
    // The search order is `error.message`, then `error_description`, then `error` as a plain
    // string, then the top-level `message`. Example:
    // {"error":"invalid_grant","error_description":"Token expired"} gives "Token expired".
    const QJsonValue error = object.value("error"_L1);
    if (error.isObject()) {
        if (auto message = text(error.toObject().value("message"_L1)))
            return message;
    }
    if (auto description = text(object.value("error_description"_L1)))
        return description;
    if (auto code = text(error))
        return code;
    return text(object.value("message"_L1));
}

} // namespace quorvane
