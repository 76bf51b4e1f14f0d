#pragma once

#include "records/ExclusionRecord.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"
#include "records/NotifierSettings.h"
#include "records/Text.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>

// The rules of MeetingPolicy::isEligible, in the pieces that a scheduling pass asks apart: the
// cheap ones of every fetched occurrence, the keyed ones of the few it lists or alerts.

namespace quorvane {

// The exclusions by the canonical form of their series identifier: an exclusion covers only
// occurrences of an equivalent series, so each occurrence is held against those alone.
class ExclusionIndex {
public:
    explicit ExclusionIndex(const QList<ExclusionRecord>& exclusions)
    {
        for (const ExclusionRecord& exclusion : exclusions)
            m_bySeries[canonicalSeries(exclusion.identity.seriesIdentifier)].append(&exclusion);
    }

    bool covers(const MeetingIdentity& identity) const
    {
        if (m_bySeries.isEmpty())
            return false;
        const auto candidates = m_bySeries.constFind(canonicalSeries(identity.seriesIdentifier));
        if (candidates == m_bySeries.cend())
            return false;
        return std::any_of(candidates->cbegin(), candidates->cend(),
                           [&](const ExclusionRecord* exclusion) { return exclusion->covers(identity); });
    }

private:
    static QString canonicalSeries(const QString& series)
    {
        return text::isCanonicalAsIs(series) ? series : text::canonical(series);
    }

    QHash<QString, QList<const ExclusionRecord*>> m_bySeries;
};

// The rules that read only the occurrence's own dates and flags: cheap enough to ask of every
// fetched occurrence.
inline bool passesPlainRules(const MeetingOccurrence& occurrence)
{
    if (occurrence.isAllDay)
        return false;
    if (occurrence.isCanceled)
        return false;
    if (occurrence.participationStatus == MeetingParticipationStatus::declined)
        return false;
    // Zero or negative length: nothing to be on time for. Also refuses dates that are not numbers.
    return occurrence.endDate > occurrence.startDate;
}

// The rules that read the occurrence's calendar, series and link, in the order they are asked.
inline bool passesKeyedRules(const MeetingOccurrence& occurrence, const std::optional<QSet<QString>>& enabledCalendars,
                             EligibilityMode mode, const ExclusionIndex& exclusions)
{
    // The calendar the event lies in now, not the one its identity was first recorded under.
    if (enabledCalendars && !enabledCalendars->contains(occurrence.calendar.identifier))
        return false;
    if (exclusions.covers(occurrence.identity))
        return false;
    if (mode == EligibilityMode::meetingLike && !occurrence.isMeetingLike())
        return false;
    return true;
}

inline bool passesRules(const MeetingOccurrence& occurrence, const std::optional<QSet<QString>>& enabledCalendars,
                        EligibilityMode mode, const ExclusionIndex& exclusions)
{
    return passesPlainRules(occurrence) && passesKeyedRules(occurrence, enabledCalendars, mode, exclusions);
}

} // namespace quorvane
