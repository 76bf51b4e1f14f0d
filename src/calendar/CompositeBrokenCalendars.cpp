// A desktop calendar that cannot be opened fails alone: the local source is asked again without
// it, so that the other desktop calendars are listed and alerted while it fails, and the local
// source's health issue names it.

#include "calendar/CompositeCalendarRepository.h"

#include "records/Text.h"

#include <QCoreApplication>
#include <QLocale>

namespace quorvane {

namespace {

// The failure of one calendar that the rest of its store may answer without; none for any
// other failure (the service itself not answering, access, a fault of the interval).
std::optional<CalendarStoreUnavailableError> oneCalendarFailure(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const CalendarStoreUnavailableError& failure) {
        if (failure.kind() == CalendarStoreUnavailableError::Kind::calendarUnavailable)
            return failure;
    } catch (...) {
    }
    return std::nullopt;
}

// Takes the calendar out of the set; false when the set does not hold it.
bool leaveOut(QSet<QString>& calendars, const QString& identifier)
{
    const QString canonical = text::canonical(identifier);
    for (auto it = calendars.begin(); it != calendars.end(); ++it) {
        if (text::canonical(*it) == canonical) {
            calendars.erase(it);
            return true;
        }
    }
    return false;
}

QString brokenCalendarsMessage(const QList<CalendarStoreUnavailableError>& calendars)
{
    if (calendars.size() == 1)
        return calendars.first().message();
    QStringList titles;
    for (const CalendarStoreUnavailableError& calendar : calendars)
        titles.append(QStringLiteral("“%1”").arg(calendar.calendarTitle()));
    return QCoreApplication::translate("CompositeCalendarRepository",
                                       "The calendars %1 could not be opened. Quorvane keeps trying and alerts from "
                                       "the meetings it read last; untick a calendar if you no longer use it.")
        .arg(QLocale().createSeparatedList(titles));
}

} // namespace

CompositeCalendarRepository::SourceOperationFailure
CompositeCalendarRepository::SourceOperationFailure::brokenCalendars(
    const QList<CalendarStoreUnavailableError>& calendars)
{
    SourceOperationFailure failure(std::make_exception_ptr(calendars.first()));
    failure.issue.message = brokenCalendarsMessage(calendars);
    for (const CalendarStoreUnavailableError& calendar : calendars)
        failure.failedCalendarIdentifiers.append(calendar.calendarIdentifier());
    failure.issue.failedCalendarIdentifiers = failure.failedCalendarIdentifiers;
    return failure;
}

QCoro::Task<CallAnswer<QList<MeetingOccurrence>>>
CompositeCalendarRepository::answerWithoutBrokenCalendars(DateInterval interval, std::optional<QSet<QString>> calendars,
                                                          CallAnswer<QList<MeetingOccurrence>> failed,
                                                          QList<CalendarStoreUnavailableError>& broken)
{
    CallAnswer<QList<MeetingOccurrence>> answer = std::move(failed);
    std::optional<QSet<QString>> remaining = std::move(calendars);
    // Each round leaves one calendar out, so there are at most as many as there are calendars.
    while (!answer.value) {
        const std::optional<CalendarStoreUnavailableError> failure = oneCalendarFailure(answer.error);
        if (!failure)
            break;
        if (!remaining) {
            const auto groups = co_await answerOf([&] { return m_localProvider->calendarGroups(); });
            if (!groups.value)
                break;
            remaining.emplace();
            for (const CalendarGroup& group : *groups.value) {
                for (const CalendarDescriptor& calendar : group.calendars)
                    remaining->insert(calendar.identifier);
            }
        }
        if (!leaveOut(*remaining, failure->calendarIdentifier()) || remaining->isEmpty())
            break;
        broken.append(*failure);
        answer = co_await answerOf([&] { return m_localProvider->occurrences(interval, remaining); });
    }
    // Not one calendar answered: the local source failed, as the calendar's failure says.
    if (!answer.value)
        broken.clear();
    co_return answer;
}

} // namespace quorvane
