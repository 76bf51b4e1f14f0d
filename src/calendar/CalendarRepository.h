#pragma once

#include "calendar/CalendarProviding.h"
#include "platform/CalendarStoring.h"

#include <QHash>

#include <memory>

namespace quorvane {

// The local calendar source: the calendars of the desktop calendar store, read with full access
// and never written. It keeps no state besides its store connection: every operation reads the
// store afresh, and every one that reads calendars first lets the store refresh its sources.
class CalendarRepository final : public CalendarProviding {
public:
    explicit CalendarRepository(std::shared_ptr<CalendarStoring> eventStore);

    static constexpr std::chrono::days maximumFetchInterval = maximumOccurrenceInterval;

    QCoro::Task<CalendarAuthorizationState> authorizationState() override;
    QCoro::Task<CalendarAuthorizationState> requestAccess() override;
    QCoro::Task<QList<CalendarGroup>> calendarGroups() override;
    QCoro::Task<QList<CalendarReconciliationIssue>>
    resolvePersistentIdentities(QList<MeetingIdentity> identities) override;
    QCoro::Task<CalendarPersistentIdentityResolution> reconcile(QList<CalendarReconciliationRecord> records) override;
    QCoro::Task<QList<MeetingOccurrence>> occurrences(DateInterval interval,
                                                      std::optional<QSet<QString>> calendarIdentifiers) override;
    QCoro::Task<ChangeStream> changes() override;

    // --- The mapping from the store's values, shared by the operations ---

    // By meaning, not by position: the store lists restricted before denied.
    static CalendarAuthorizationState authorizationState(CalendarStoreAuthorizationStatus status);
    static CalendarSourceKind sourceKind(CalendarStoreSourceType type);
    static MeetingParticipationStatus participationStatus(CalendarStoreParticipantStatus status);

    // "#RRGGBB" of the sRGB components, each rounded to 0-255 with halves away from zero; alpha
    // is dropped. Absent for no colour, or one outside sRGB.
    static std::optional<QString> colorHex(const std::optional<CalendarStoreColor>& color);

    // The calendar as the program lists it; nothing for a calendar the store gives no source,
    // since it could not be told apart from the calendars of other sources.
    static std::optional<CalendarDescriptor> calendarDescriptor(const CalendarStoreCalendar& calendar);

    // The calendars by source: each group's title and kind from its first calendar in the store's
    // order, calendars by title, groups by source title, both in the desktop's natural order and
    // stable.
    static QList<CalendarGroup> groupCalendarsBySource(const QList<CalendarDescriptor>& calendars);

    // How many calendars share each fingerprint; a fingerprint is unique with a count of 1.
    static QHash<CalendarFingerprint, int> fingerprintCounts(const QList<CalendarDescriptor>& calendars);

    // One store event as a meeting occurrence, its fingerprint unique when the counts say so
    // (a calendar missing from the counts is not unique). Nothing for an event without a
    // calendar, start or end.
    static std::optional<MeetingOccurrence> makeOccurrence(const CalendarStoreEvent& event,
                                                           const QHash<CalendarFingerprint, int>& fingerprintCounts);
    static std::optional<MeetingOccurrence> meetingOccurrence(const CalendarStoreEvent& event,
                                                              bool calendarFingerprintIsUnique);
    // The same with the event's calendar already described. Nothing for an event without a
    // start or end.
    static std::optional<MeetingOccurrence> meetingOccurrence(const CalendarStoreEvent& event,
                                                              const CalendarDescriptor& calendar,
                                                              bool calendarFingerprintIsUnique);

private:
    QCoro::Task<void> requireFullAccess();
    QCoro::Task<QList<CalendarDescriptor>> currentDescriptors();

    std::shared_ptr<CalendarStoring> m_eventStore;
};

} // namespace quorvane
