#pragma once

#include "records/Date.h"
#include "records/DeliveryRecord.h"
#include "records/Equivalence.h"
#include "records/MeetingOccurrence.h"
#include "scheduling/AlertReason.h"

namespace quorvane {

// One alert for one occurrence. Not stored: its delivery is recorded under its id.
struct ScheduledAlert {
    MeetingOccurrence occurrence;
    Date triggerDate;
    AlertReason reason = AlertReason::initial;

    ScheduledAlert() = default;
    ScheduledAlert(MeetingOccurrence occurrence, Date triggerDate, AlertReason reason)
        : occurrence(std::move(occurrence)), triggerDate(triggerDate), reason(reason)
    {
    }

    // The key under which the alert's delivery is recorded and confirmed.
    DeliveryKey id() const { return DeliveryKey(occurrence.identity, triggerDate); }

    bool operator==(const ScheduledAlert&) const = default;
    friend size_t qHash(const ScheduledAlert& value, size_t seed = 0)
    {
        return hashFields(seed, value.occurrence, value.triggerDate, value.reason);
    }
};

} // namespace quorvane
