#pragma once

#include "records/Date.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"
#include "records/NotifierSettings.h"
#include "scheduling/EligibilityRules.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvane {

// Finds the occurrences of a few identities among occurrences that may be many: an occurrence
// whose start none of them names is passed over at once.
class IdentityFinder {
public:
    explicit IdentityFinder(const QSet<MeetingIdentity>& identities) : m_identities(identities)
    {
        m_starts.reserve(static_cast<std::size_t>(identities.size()));
        // A start that is not a number equals nothing, so it finds nothing either.
        for (const MeetingIdentity& identity : identities) {
            if (identity.occurrenceStart == identity.occurrenceStart)
                m_starts.push_back(identity.occurrenceStart);
        }
        std::sort(m_starts.begin(), m_starts.end());
    }

    bool isEmpty() const { return m_starts.empty(); }
    // Whether an identity with this occurrence start may be among them.
    bool mayName(Date occurrenceStart) const
    {
        return std::binary_search(m_starts.cbegin(), m_starts.cend(), occurrenceStart);
    }
    bool names(const MeetingOccurrence& occurrence) const
    {
        return mayName(occurrence.identity.occurrenceStart) && m_identities.contains(occurrence.identity);
    }
    // Whether the occurrence is one of them and may stand for it at `now`: it has not ended and
    // is eligible. Of two that may, the later in the list stands.
    bool standsFor(const MeetingOccurrence& occurrence, Date now, const std::optional<QSet<QString>>& enabledCalendars,
                   EligibilityMode mode, const ExclusionIndex& exclusions) const
    {
        return names(occurrence) && occurrence.endDate > now
               && passesRules(occurrence, enabledCalendars, mode, exclusions);
    }

private:
    const QSet<MeetingIdentity>& m_identities;
    std::vector<Date> m_starts;
};

} // namespace quorvane
