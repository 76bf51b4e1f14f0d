#pragma once

#include "platform/CalendarStoring.h"

#include <QString>

#include <optional>

// How the calendar store's raw values (backend names, colour texts, attendee addresses) become
// the store interface's values. Free of GLib so that it can be tested without the service.
namespace quorvane::eds {

// The kind of account or place that holds a calendar, from the calendar's backend and, where the
// calendar belongs to an online account, the account's (collection's) backend.
CalendarStoreSourceType sourceTypeForBackends(const QString& calendarBackend, const QString& collectionBackend);

// How one calendar is kept, from the same two backends.
CalendarStoreCalendarType calendarTypeForBackends(const QString& calendarBackend, const QString& collectionBackend);

// Backends whose calendars can never be edited (web subscriptions, the contacts' birthdays), so
// that they need not be opened to learn it.
bool backendIsReadOnly(const QString& calendarBackend);

// A calendar colour as the store keeps it: "#rgb", "#rrggbb", "#rrrgggbbb", "#rrrrggggbbbb",
// "rgb(r,g,b)" or "rgba(r,g,b,a)". Anything else (or nothing) has no colour.
std::optional<CalendarStoreColor> parseColor(const QString& text);

// An attendee or identity address as compared: without "mailto:", trimmed, in lower case.
QString normalizedAddress(const QString& address);

} // namespace quorvane::eds
