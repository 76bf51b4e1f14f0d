#pragma once

#include "providers/GoogleCalendar.h"
#include "providers/GoogleCalendarEvent.h"
#include "providers/MicrosoftGraphCalendar.h"
#include "providers/MicrosoftGraphEvent.h"
#include "records/CalendarKinds.h"
#include "records/Date.h"
#include "records/RemoteCalendarAccountMetadata.h"
#include "records/RemoteCalendarDescriptor.h"
#include "records/RemoteMeetingOccurrence.h"

#include <QString>

#include <optional>

namespace quorvane {

// How the records of the Google and Microsoft clients become the remote calendars and
// occurrences of a connected account. Pure functions: no state, no input or output, no
// failures. A Google event without usable dates simply yields no occurrence.

// "Google · " or "Outlook · ": the provider word, a space, a middle dot and a space.
QString sourceTitlePrefix(RemoteCalendarProviderKind provider);
// The title under which an account's calendars and meetings are listed: the prefix, then the
// account's display label.
QString sourceTitle(const QString& prefix, const RemoteCalendarAccountMetadata& account);

// "#" and upper case; a blank or absent colour gives none. The digits are not checked.
std::optional<QString> normalizedColorHex(const std::optional<QString>& color);

RemoteCalendarDescriptor googleCalendarDescriptor(const GoogleCalendar& calendar);
RemoteCalendarDescriptor graphCalendarDescriptor(const MicrosoftGraphCalendar& calendar);

// A timed value is read as an internet date-time; a day as its midnight in the value's own
// zone when the system knows that zone, else midnight UTC.
std::optional<Date> parseGoogleEventDate(const GoogleEventDateTime& value);

// Who the occurrence belongs to: the account's provider account identifier and its source title.
struct RemoteOccurrenceSource {
    QString identifier;
    QString title;
};

std::optional<RemoteMeetingOccurrence> googleOccurrence(const GoogleCalendarEvent& event,
                                                        const RemoteCalendarDescriptor& calendar,
                                                        const RemoteOccurrenceSource& source);
RemoteMeetingOccurrence graphOccurrence(const MicrosoftGraphEvent& event, const RemoteCalendarDescriptor& calendar,
                                        const RemoteOccurrenceSource& source);

MeetingParticipationStatus googleParticipationStatus(const std::optional<QString>& answer);
MeetingParticipationStatus graphParticipationStatus(const std::optional<QString>& answer);

} // namespace quorvane
