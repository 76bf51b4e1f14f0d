/*
 * Captures the scheduler's published state at one moment as plain values, so a listener can hold
 * it after the event returns and two snapshots can be compared as a whole.
 */
#pragma once

#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/MeetingOccurrence.h"
#include "scheduling/AlertBatch.h"

#include <QList>

#include <optional>

namespace quorvane {

// The scheduler's published state at one moment, carried by every stateChanged event.
struct AlertSchedulerSnapshot {
    QList<MeetingOccurrence> upcoming;
    QList<AlertBatch> activeBatches;
    std::optional<Date> nextTriggerDate;
    bool isRefreshing = false;

    AlertSchedulerSnapshot() = default;
    AlertSchedulerSnapshot(QList<MeetingOccurrence> upcoming, QList<AlertBatch> activeBatches,
                           std::optional<Date> nextTriggerDate, bool isRefreshing)
        : upcoming(std::move(upcoming)), activeBatches(std::move(activeBatches)), nextTriggerDate(nextTriggerDate),
          isRefreshing(isRefreshing)
    {
    }

    // Defaulted, so two snapshots are equal only when every field compares equal.
    bool operator==(const AlertSchedulerSnapshot&) const = default;
};

} // namespace quorvane
