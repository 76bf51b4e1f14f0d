/*
 * Maps the desktop calendar store's values to the program's calendar, group and meeting records,
 * and carries out the repository's operations on the store. Each operation that reads calendars
 * first requires full access, then lets the store refresh its sources and reads the calendar list.
 * occurrences uses that single list both for the fingerprint counts and for the calendars to
 * query. It then turns events into occurrences through calendarDescriptor and meetingOccurrence,
 * with the per-query CalendarDescriptions cache describing each calendar once. Change notices go
 * from a store observer into a stream, and the stream's end removes the observer.
 */
#include "calendar/CalendarRepository.h"

#include "calendar/CalendarPersistentIdentityValidator.h"
#include "calendar/CalendarRepositoryError.h"
#include "records/MeetingLinkDetector.h"
#include "records/Text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane {

namespace {

// Used when trimmedNonEmpty gives nothing for the event's title.
constexpr QLatin1StringView untitledEventTitle("Untitled event");

// The registration behind one change stream. It is removed exactly once: when the stream ends,
// or when the observation is destroyed, whichever comes first. Everything runs on the main
// thread, so taking the token out needs no lock.
class NotificationObservation {
public:
    // The termination handler is the only owner of the observation, so the destructor removes the
    // token once the handler is dropped, unless invalidate already did.
    static void observe(std::shared_ptr<CalendarStoring> store, const ChangeStream::Continuation& continuation)
    {
        // The observer only hands a notice to the stream; one yielded after the end is dropped.
        const auto token = store->addChangeObserver([continuation] { continuation.yield(ChangeNotice{}); });
        auto observation = std::make_shared<NotificationObservation>(std::move(store), token);
        // The handler keeps the observation alive while the stream lives.
        continuation.setOnTermination([observation] { observation->invalidate(); });
    }

    NotificationObservation(std::shared_ptr<CalendarStoring> store, CalendarStoring::ObserverToken token)
        : m_store(std::move(store)), m_token(token)
    {
    }
    // Copying is deleted so that one object alone owns the token and removes it.
    NotificationObservation(const NotificationObservation&) = delete;
    NotificationObservation& operator=(const NotificationObservation&) = delete;
    ~NotificationObservation() { invalidate(); }

    void invalidate()
    {
        // std::exchange empties m_token before the removal, so a second call, such as termination
        // followed by destruction, finds nothing and does nothing.
        if (const auto token = std::exchange(m_token, std::nullopt))
            m_store->removeChangeObserver(*token);
    }

private:
    std::shared_ptr<CalendarStoring> m_store;
    std::optional<CalendarStoring::ObserverToken> m_token;
};

QString prefixed(QLatin1StringView prefix, const QString& text)
{
    // Made at its full size at once: a prefix added to a copy would make the text twice.
    QString result;
    result.reserve(prefix.size() + text.size());
    result.append(prefix).append(text);
    return result;
}

// A trimmed external identifier gets "external:", otherwise the local item identifier gets
// "local:". Because of the prefixes, an external "abc" gives "external:abc", which never equals
// "local:abc".
QString seriesIdentifier(const CalendarStoreEvent& event)
{
    if (const auto external = text::trimmedNonEmpty(event.calendarItemExternalIdentifier))
        return prefixed(QLatin1StringView("external:"), *external);
    return prefixed(QLatin1StringView("local:"), event.calendarItemIdentifier);
}

// The calendars of one query's events, each described once. Every event carries its own copy
// of its calendar, and a listing's events mostly share one, so the description of the last
// calendar met is tried first. A calendar is matched by every field, so that an event whose
// calendar changed while the events were listed is described from its own copy.
class CalendarDescriptions {
public:
    // One calendar met in the query, with its descriptor and whether its fingerprint occurs
    // exactly once among all calendars.
    struct Described {
        CalendarStoreCalendar calendar;
        // Nothing for a calendar without a source.
        std::optional<CalendarDescriptor> descriptor;
        bool fingerprintIsUnique = false;
    };

    // Only a reference to the counts is kept, so they must outlive this object; in occurrences
    // both are locals and the counts are declared first.
    explicit CalendarDescriptions(const QHash<CalendarFingerprint, int>& fingerprintCounts)
        : m_fingerprintCounts(fingerprintCounts)
    {
    }

    // Returns a reference into m_known, which push_back may reallocate, so the caller must finish
    // with it before the next call.
    const Described& of(const CalendarStoreCalendar& calendar)
    {
        // When a scan fails, m_last ends at the old size, which after push_back is the index of
        // the new entry, so the calendar just added is the next one tried here.
        if (m_last < m_known.size() && m_known[m_last].calendar == calendar)
            return m_known[m_last];
        // A match found by the full scan leaves m_last on it, so it becomes the next fast-path
        // candidate.
        for (m_last = 0; m_last < m_known.size(); ++m_last) {
            if (m_known[m_last].calendar == calendar)
                return m_known[m_last];
        }
        auto descriptor = CalendarRepository::calendarDescriptor(calendar);
        // A calendar absent from the counts counts 0 and is not unique, and a calendar without a
        // descriptor is never unique.
        const bool unique = descriptor && m_fingerprintCounts.value(descriptor->fingerprint(), 0) == 1;
        m_known.push_back(Described{calendar, std::move(descriptor), unique});
        return m_known.back();
    }

private:
    const QHash<CalendarFingerprint, int>& m_fingerprintCounts;
    std::vector<Described> m_known;
    // Equals m_known.size() before the first add; the bounds check on the fast path covers this.
    size_t m_last = 0;
};

} // namespace

CalendarRepository::CalendarRepository(std::shared_ptr<CalendarStoring> eventStore)
    : m_eventStore(std::move(eventStore))
{
}

// --- Mapping -----------------------------------------------------------------------------------

CalendarAuthorizationState CalendarRepository::authorizationState(CalendarStoreAuthorizationStatus status)
{
    switch (status) {
    case CalendarStoreAuthorizationStatus::notDetermined:
        return CalendarAuthorizationState::notDetermined;
    case CalendarStoreAuthorizationStatus::restricted:
        return CalendarAuthorizationState::restricted;
    case CalendarStoreAuthorizationStatus::denied:
        return CalendarAuthorizationState::denied;
    case CalendarStoreAuthorizationStatus::fullAccess:
        return CalendarAuthorizationState::fullAccess;
    case CalendarStoreAuthorizationStatus::writeOnly:
        return CalendarAuthorizationState::writeOnly;
    }
    // Reached only for a value outside the listed statuses.
    return CalendarAuthorizationState::unknown;
}

CalendarSourceKind CalendarRepository::sourceKind(CalendarStoreSourceType type)
{
    switch (type) {
    case CalendarStoreSourceType::local:
        return CalendarSourceKind::local;
    case CalendarStoreSourceType::exchange:
        return CalendarSourceKind::exchange;
    case CalendarStoreSourceType::calDAV:
        return CalendarSourceKind::calDAV;
    case CalendarStoreSourceType::mobileMe:
        return CalendarSourceKind::mobileMe;
    case CalendarStoreSourceType::subscribed:
        return CalendarSourceKind::subscribed;
    case CalendarStoreSourceType::birthdays:
        return CalendarSourceKind::birthdays;
    // Falls to the shared fallback below, which also covers values outside the enumeration.
    case CalendarStoreSourceType::unknown:
        break;
    }
    return CalendarSourceKind::unknown;
}

MeetingParticipationStatus CalendarRepository::participationStatus(CalendarStoreParticipantStatus status)
{
    using P = MeetingParticipationStatus;
    switch (status) {
    case CalendarStoreParticipantStatus::unknown:
        return P::unknown;
    case CalendarStoreParticipantStatus::pending:
        return P::pending;
    case CalendarStoreParticipantStatus::accepted:
        return P::accepted;
    case CalendarStoreParticipantStatus::declined:
        return P::declined;
    case CalendarStoreParticipantStatus::tentative:
        return P::tentative;
    case CalendarStoreParticipantStatus::delegated:
        return P::delegated;
    case CalendarStoreParticipantStatus::completed:
        return P::completed;
    case CalendarStoreParticipantStatus::inProcess:
        return P::inProcess;
    }
    // Reached only for a value outside the listed statuses.
    return P::unknown;
}

std::optional<QString> CalendarRepository::colorHex(const std::optional<CalendarStoreColor>& color)
{
    if (!color)
        return std::nullopt;
    int components[3];
    const double values[3] = {color->red, color->green, color->blue};
    for (int i = 0; i < 3; ++i) {
        // std::round takes halves away from zero: 0.5 gives 128.
        const double scaled = std::round(values[i] * 255.0);
        // Rejects NaN, infinities and components outside 0..1. Red 1.002 scales to 255.51, rounds
        // to 256 and fails, while -0.001 rounds to -0, which passes and becomes 0.
        if (!std::isfinite(scaled) || scaled < 0.0 || scaled > 255.0)
            return std::nullopt;
        components[i] = static_cast<int>(scaled);
    }
    // Each component is written as two zero-padded hex digits, then uppercased: (1.0, 0.5, 0.0)
    // gives 255, 128, 0 and "#FF8000".
    return QStringLiteral("#%1%2%3")
        .arg(components[0], 2, 16, QLatin1Char('0'))
        .arg(components[1], 2, 16, QLatin1Char('0'))
        .arg(components[2], 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<CalendarDescriptor> CalendarRepository::calendarDescriptor(const CalendarStoreCalendar& calendar)
{
    if (!calendar.source)
        return std::nullopt;
    // The calendar counts as a subscription only when the store's calendar type says so.
    return CalendarDescriptor(calendar.identifier, calendar.title, calendar.source->identifier, calendar.source->title,
                              sourceKind(calendar.source->type), colorHex(calendar.color),
                              calendar.type == CalendarStoreCalendarType::subscription,
                              calendar.allowsContentModifications);
}

QList<CalendarGroup> CalendarRepository::groupCalendarsBySource(const QList<CalendarDescriptor>& calendars)
{
    QList<CalendarGroup> groups;
    QHash<QString, qsizetype> groupIndex;
    for (const auto& calendar : calendars) {
        // Sources are matched by their canonical identifier, so identifiers that canonicalize
        // alike share one group, whose title and kind come from the first of its calendars met.
        const QString key = text::canonical(calendar.sourceIdentifier);
        auto found = groupIndex.constFind(key);
        if (found == groupIndex.constEnd()) {
            found = groupIndex.insert(key, groups.size());
            groups.append(CalendarGroup(calendar.sourceIdentifier, calendar.sourceTitle, calendar.sourceKind, {}));
        }
        // groupIndex holds positions in groups. They stay valid because groups is only appended to
        // in this loop and sorted after it.
        groups[*found].calendars.append(calendar);
    }
    for (auto& group : groups) {
        // A stable sort keeps the store's order for titles the collator ranks equal.
        std::stable_sort(group.calendars.begin(), group.calendars.end(), [](const auto& a, const auto& b) {
            return text::localizedCollatorCompare(a.title, b.title) < 0;
        });
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return text::localizedCollatorCompare(a.sourceTitle, b.sourceTitle) < 0;
    });
    return groups;
}

QHash<CalendarFingerprint, int> CalendarRepository::fingerprintCounts(const QList<CalendarDescriptor>& calendars)
{
    QHash<CalendarFingerprint, int> counts;
    // operator[] inserts 0 before the increment, so a fingerprint seen once counts 1; two
    // calendars with one fingerprint count 2, and neither is unique.
    for (const auto& calendar : calendars)
        ++counts[calendar.fingerprint()];
    return counts;
}

std::optional<MeetingOccurrence>
CalendarRepository::makeOccurrence(const CalendarStoreEvent& event,
                                   const QHash<CalendarFingerprint, int>& fingerprintCounts)
{
    if (!event.calendar)
        return std::nullopt;
    const auto calendar = calendarDescriptor(*event.calendar);
    if (!calendar)
        return std::nullopt;
    // A fingerprint missing from the counts gives 0 and so is not unique.
    return meetingOccurrence(event, *calendar, fingerprintCounts.value(calendar->fingerprint(), 0) == 1);
}

std::optional<MeetingOccurrence> CalendarRepository::meetingOccurrence(const CalendarStoreEvent& event,
                                                                       bool calendarFingerprintIsUnique)
{
    if (!event.calendar)
        return std::nullopt;
    // An event of a calendar without a source would get no source identifier: it is left out,
    // as its calendar is left out of the calendar list.
    const auto calendar = calendarDescriptor(*event.calendar);
    if (!calendar)
        return std::nullopt;
    return meetingOccurrence(event, *calendar, calendarFingerprintIsUnique);
}

std::optional<MeetingOccurrence> CalendarRepository::meetingOccurrence(const CalendarStoreEvent& event,
                                                                       const CalendarDescriptor& calendar,
                                                                       bool calendarFingerprintIsUnique)
{
    // Without both a start and an end the occurrence cannot be placed, so the event gives nothing.
    if (!event.startDate || !event.endDate)
        return std::nullopt;

    const Date start = *event.startDate;
    // The occurrence date falls back to the start, so an event without one is identified by its
    // start.
    MeetingIdentity identity(calendar.sourceIdentifier, calendar.identifier, seriesIdentifier(event),
                             event.occurrenceDate.value_or(start), start, calendar.fingerprint(),
                             calendarFingerprintIsUnique);

    MeetingParticipationStatus participation = MeetingParticipationStatus::unknown;
    bool hasAttendees = false;
    bool foundCurrentUser = false;
    // A missing attendee list counts as empty. Attendees [current user accepted, another person,
    // current user declined] give hasAttendees true and participation accepted, because only the
    // first current-user entry is used.
    for (const auto& attendee : event.attendees.value_or(QList<CalendarStoreAttendee>())) {
        if (!attendee.isCurrentUser) {
            hasAttendees = true;
        } else if (!foundCurrentUser) {
            foundCurrentUser = true;
            participation = participationStatus(attendee.participantStatus);
        }
    }

    QString title = text::trimmedNonEmpty(event.title).value_or(QString(untitledEventTitle));
    // The occurrence counts as recurring when the store reports rules or gives an occurrence date;
    // the meeting link is looked for in the URL, the location and the notes.
    return MeetingOccurrence(std::move(identity), std::move(title), start, *event.endDate, event.isAllDay,
                             event.status == CalendarStoreEventStatus::canceled, participation, hasAttendees,
                             text::trimmedNonEmpty(event.location),
                             event.hasRecurrenceRules || event.occurrenceDate.has_value(), calendar,
                             MeetingLinkDetector::meetingURL(event.url, event.location, event.notes));
}

// --- Operations --------------------------------------------------------------------------------

QCoro::Task<CalendarAuthorizationState> CalendarRepository::authorizationState()
{
    const auto status = co_await m_eventStore->authorizationStatus();
    co_return authorizationState(status);
}

QCoro::Task<CalendarAuthorizationState> CalendarRepository::requestAccess()
{
    // Always asked, whatever the status: the store decides whether anyone is asked. Its
    // failures pass through unchanged; a refusal is an answer.
    const bool granted = co_await m_eventStore->requestFullAccess();
    // The status is read after the request, because the request may change it.
    const auto status = co_await m_eventStore->authorizationStatus();
    // A grant counts only if the status now shows full access. For example, writeOnly after a
    // grant gives unknown, not writeOnly.
    if (granted)
        co_return status == CalendarStoreAuthorizationStatus::fullAccess ? CalendarAuthorizationState::fullAccess
                                                                         : CalendarAuthorizationState::unknown;
    co_return authorizationState(status);
}

QCoro::Task<void> CalendarRepository::requireFullAccess()
{
    const auto status = co_await m_eventStore->authorizationStatus();
    // Every status but full access is refused, including write-only, and the error carries the
    // mapped state.
    if (status != CalendarStoreAuthorizationStatus::fullAccess)
        throw CalendarRepositoryError::accessNotGranted(authorizationState(status));
}

QCoro::Task<QList<CalendarDescriptor>> CalendarRepository::currentDescriptors()
{
    co_await m_eventStore->refreshSourcesIfNecessary();
    const auto calendars = co_await m_eventStore->eventCalendars();
    QList<CalendarDescriptor> descriptors;
    for (const auto& calendar : calendars) {
        // Calendars without a source are dropped here, because calendarDescriptor gives nothing
        // for them.
        if (auto descriptor = calendarDescriptor(calendar))
            descriptors.append(std::move(*descriptor));
    }
    co_return descriptors;
}

QCoro::Task<QList<CalendarGroup>> CalendarRepository::calendarGroups()
{
    co_await requireFullAccess();
    const auto descriptors = co_await currentDescriptors();
    co_return groupCalendarsBySource(descriptors);
}

QCoro::Task<QList<CalendarReconciliationIssue>>
CalendarRepository::resolvePersistentIdentities(QList<MeetingIdentity> identities)
{
    // Each identity is wrapped as a persistentIdentity record, so the resulting issues name
    // identities rather than stored items.
    QList<CalendarReconciliationRecord> records;
    records.reserve(identities.size());
    for (auto& identity : identities)
        records.append(CalendarReconciliationRecord::persistentIdentity(std::move(identity)));
    const auto resolution = co_await reconcile(std::move(records));
    // Only the issues are kept from the resolution.
    co_return QList<CalendarReconciliationIssue>(resolution.issues);
}

QCoro::Task<CalendarPersistentIdentityResolution>
CalendarRepository::reconcile(QList<CalendarReconciliationRecord> records)
{
    // Empty input returns an empty resolution without checking access or reading the store.
    if (records.isEmpty())
        co_return CalendarPersistentIdentityResolution();
    co_await requireFullAccess();
    const auto descriptors = co_await currentDescriptors();
    co_return CalendarPersistentIdentityValidator::validate(records, descriptors);
}

QCoro::Task<QList<MeetingOccurrence>> CalendarRepository::occurrences(DateInterval interval,
                                                                      std::optional<QSet<QString>> calendarIdentifiers)
{
    // Interval faults first, so that they are reported even without access.
    requireValidOccurrenceInterval(interval);
    co_await requireFullAccess();
    co_await m_eventStore->refreshSourcesIfNecessary();

    // One reading of the calendar list serves the fingerprint counts, which cover every
    // calendar, and the choice of calendars to query: the store is always told which calendars
    // to read, so that it need not list them a second time.
    const auto calendars = co_await m_eventStore->eventCalendars();
    QList<CalendarDescriptor> descriptors;
    for (const auto& calendar : calendars) {
        if (auto descriptor = calendarDescriptor(calendar))
            descriptors.append(std::move(*descriptor));
    }
    // The counts cover every calendar with a source, not only the chosen ones, so a fingerprint's
    // uniqueness does not depend on the filter.
    const auto counts = fingerprintCounts(descriptors);

    // With no filter every calendar is queried.
    QList<CalendarStoreCalendar> chosen = calendars;
    if (calendarIdentifiers) {
        // An empty filter selects no calendars, so nothing is returned and the store is not asked
        // for events.
        if (calendarIdentifiers->isEmpty())
            co_return QList<MeetingOccurrence>();
        // Both sides are compared in canonical form, so identifiers that canonicalize alike match.
        QSet<QString> wanted;
        for (const auto& identifier : *calendarIdentifiers)
            wanted.insert(text::canonical(identifier));
        chosen.clear();
        for (const auto& calendar : calendars) {
            if (wanted.contains(text::canonical(calendar.identifier)))
                chosen.append(calendar);
        }
        // When no calendar matches, the result is empty without querying events.
        if (chosen.isEmpty())
            co_return QList<MeetingOccurrence>();
    }

    const auto events = co_await m_eventStore->events(interval, std::move(chosen));
    QList<MeetingOccurrence> occurrences;
    occurrences.reserve(events.size());
    CalendarDescriptions described(counts);
    for (const auto& event : events) {
        // Events without a calendar, or whose calendar has no source, are skipped.
        if (!event.calendar)
            continue;
        const auto& calendar = described.of(*event.calendar);
        if (!calendar.descriptor)
            continue;
        // The reference from of() is used before the next call to of(), which may reallocate the
        // cache.
        if (auto occurrence = meetingOccurrence(event, *calendar.descriptor, calendar.fingerprintIsUnique))
            occurrences.append(std::move(*occurrence));
    }
    // The result is put in start order rather than the order the store returned.
    MeetingOccurrence::sortByStart(occurrences);
    co_return occurrences;
}

QCoro::Task<ChangeStream> CalendarRepository::changes()
{
    // The stream goes to the caller; the continuation lives on in the observer closure and the
    // termination handler.
    auto [stream, continuation] = ChangeStream::make();
    // Registered whatever the access: notices start as soon as the store changes.
    NotificationObservation::observe(m_eventStore, continuation);
    co_return std::move(stream);
}

} // namespace quorvane
