#pragma once

#include "records/CalendarSelectionRecord.h"
#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/Json.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace quorvane {

// Which events may alert: every timed event the scheduler's other rules admit, or only
// meeting-like ones (other attendees or a meeting link).
enum class EligibilityMode { allTimedEvents, meetingLike };

template<>
struct EnumCases<EligibilityMode> {
    static constexpr std::array cases = {
        std::pair{EligibilityMode::allTimedEvents, "allTimedEvents"},
        std::pair{EligibilityMode::meetingLike, "meetingLike"},
    };
};

// The user's settings. The alert lead time is kept within 0 to 7200 seconds by the type itself,
// so that every settings value the program holds can be saved and read back.
class NotifierSettings {
public:
    static constexpr std::chrono::hours maximumAlertLeadTime{2};

    // The calendars the user chose, in stored order. Absent: no choice is stored and every
    // calendar counts as selected; an empty list selects no calendar.
    std::optional<QList<CalendarSelectionRecord>> selectedCalendars;
    EligibilityMode eligibilityMode = EligibilityMode::allTimedEvents;
    // Kept and compared with the settings; acting on them is the application's business.
    bool launchAtLogin = false;
    bool showsOnAllDisplays = false;

    NotifierSettings() = default;
    // The lead time is clamped: below 0 or not a number gives 0, above 7200 gives 7200.
    NotifierSettings(double alertLeadTime, std::optional<QList<CalendarSelectionRecord>> selectedCalendars,
                     EligibilityMode eligibilityMode, bool launchAtLogin, bool showsOnAllDisplays);

    // Settings whose selection is made of bare calendar identifiers, sorted ascending by Unicode
    // scalar values, each without a fingerprint (the form of the old stored settings).
    static NotifierSettings
    withEnabledCalendarIdentifiers(double alertLeadTime, const std::optional<QSet<QString>>& enabledCalendarIdentifiers,
                                   EligibilityMode eligibilityMode, bool launchAtLogin, bool showsOnAllDisplays);

    // Every field at its default: no lead time, no stored selection, all timed events, both flags off.
    static NotifierSettings defaults() { return {}; }

    // Seconds before a meeting's start at which its alert falls due; always within 0 to 7200.
    double alertLeadTime() const { return m_alertLeadTime; }
    void setAlertLeadTime(double seconds) { m_alertLeadTime = clampedAlertLeadTime(seconds); }

    // Absent when no selection is stored; otherwise the selections' calendar identifiers.
    std::optional<QSet<QString>> enabledCalendarIdentifiers() const;

    // Refuses a lead time outside 0 to 7200 rather than clamping it: a stored value out of range
    // means the stored settings are not what the user chose.
    static NotifierSettings fromJson(const QJsonValue& value, const QString& path = {});
    // Never writes the old "enabledCalendarIdentifiers" key.
    QJsonObject toJson() const;

    bool operator==(const NotifierSettings& other) const
    {
        return fieldsEquivalent(
            std::tie(m_alertLeadTime, selectedCalendars, eligibilityMode, launchAtLogin, showsOnAllDisplays),
            std::tie(other.m_alertLeadTime, other.selectedCalendars, other.eligibilityMode, other.launchAtLogin,
                     other.showsOnAllDisplays));
    }

    static double clampedAlertLeadTime(double seconds);

private:
    double m_alertLeadTime = 0.0;
};

} // namespace quorvane
