#pragma once

#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/MeetingOccurrence.h"
#include "scheduling/AlertBatch.h"

#include <QHash>
#include <QList>

#include <optional>

namespace quorvane {

// The outcome of one policy pass.
struct MeetingSchedule {
    // At most ten eligible meetings that have not ended, in meeting order.
    QList<MeetingOccurrence> upcoming;
    // One batch per distinct due trigger date, earliest first.
    QList<AlertBatch> dueBatches;
    // The earliest trigger strictly after now among the alerts not yet delivered.
    std::optional<Date> nextTriggerDate;
    // For each identity the pass was asked to follow and the occurrences hold, the occurrence
    // that stands for it now (MeetingPolicy::currentOccurrences' rule).
    QHash<MeetingIdentity, MeetingOccurrence> followed;

    MeetingSchedule() = default;
    MeetingSchedule(QList<MeetingOccurrence> upcoming, QList<AlertBatch> dueBatches,
                    std::optional<Date> nextTriggerDate)
        : upcoming(std::move(upcoming)), dueBatches(std::move(dueBatches)), nextTriggerDate(nextTriggerDate)
    {
    }

    bool operator==(const MeetingSchedule&) const = default;
};

} // namespace quorvane
