// Google's answers are untrusted input: any bytes must decode or be refused as a whole, never
// crash or read out of bounds, and the derived values of what decodes must be computable.
#include "providers/GoogleCalendarClient.h"
#include "providers/GoogleCalendarClientError.h"
#include "providers/GoogleCalendarPages.h"
#include "providers/GoogleUserInfo.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quorvane;

namespace {

template<class T>
void decode(const QByteArray& bytes, void (*touch)(const T&))
{
    RemoteHTTPResponse response;
    response.statusCode = 200;
    response.data = bytes;
    try {
        touch(GoogleCalendarClient::decodeResponse<T>(response));
    } catch (const GoogleCalendarClientError& error) {
        if (error.kind() != GoogleCalendarClientError::Kind::invalidResponse)
            std::abort();
    }
}

void touchEvents(const google::EventListPage& page)
{
    if (!page.items)
        return;
    for (const auto& event : *page.items) {
        (void)event.start.isAllDay();
        (void)event.videoEntryPoints();
        (void)event.currentUserAttendee();
    }
}

void touchCalendars(const google::CalendarListPage& page)
{
    if (!page.items)
        return;
    for (const auto& calendar : *page.items)
        (void)calendar.displayTitle();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    decode<GoogleUserInfo>(bytes, [](const GoogleUserInfo&) {});
    decode<google::CalendarListPage>(bytes, touchCalendars);
    decode<google::EventListPage>(bytes, touchEvents);
    // The same bytes as the body of a failed response.
    RemoteHTTPResponse failed;
    failed.statusCode = 403;
    failed.data = bytes;
    try {
        (void)GoogleCalendarClient::decodeResponse<GoogleUserInfo>(failed);
    } catch (const GoogleCalendarClientError& error) {
        (void)error.message();
    }
    return 0;
}
