#pragma once

#include "scheduling/AlertBatch.h"
#include "scheduling/AlertSchedulerFailure.h"
#include "scheduling/AlertSchedulerSnapshot.h"

#include <variant>

namespace quorvane {

// What the scheduler tells its one listener. Delivered synchronously on the main thread,
// within the step that produces it; the listener may call back into the scheduler.
class AlertSchedulerEvent {
public:
    enum class Kind {
        // The published state changed; carries a fresh snapshot.
        stateChanged,
        // A due batch was recorded and added to the active batches. The listener presents it and
        // answers with markBatchPresented(), or markBatchOnItsWayToTheScreen(), before it returns.
        alertsDue,
        // An operation failed.
        failed,
        // A pass ran to its end; always the last event of a successful pass.
        refreshSucceeded,
    };

    static AlertSchedulerEvent stateChanged(AlertSchedulerSnapshot snapshot)
    {
        return AlertSchedulerEvent(std::move(snapshot));
    }
    static AlertSchedulerEvent alertsDue(AlertBatch batch) { return AlertSchedulerEvent(std::move(batch)); }
    static AlertSchedulerEvent failed(AlertSchedulerFailure failure) { return AlertSchedulerEvent(std::move(failure)); }
    static AlertSchedulerEvent refreshSucceeded() { return AlertSchedulerEvent(std::monostate()); }

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }

    // The payload of the event's own kind; asking for another kind's payload throws
    // std::bad_variant_access.
    const AlertSchedulerSnapshot& snapshot() const { return std::get<AlertSchedulerSnapshot>(m_payload); }
    const AlertBatch& batch() const { return std::get<AlertBatch>(m_payload); }
    const AlertSchedulerFailure& failure() const { return std::get<AlertSchedulerFailure>(m_payload); }

    bool operator==(const AlertSchedulerEvent& other) const { return m_payload == other.m_payload; }

private:
    using Payload = std::variant<AlertSchedulerSnapshot, AlertBatch, AlertSchedulerFailure, std::monostate>;
    explicit AlertSchedulerEvent(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;
};

} // namespace quorvane
