#pragma once

#include "records/Error.h"
#include "records/Json.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>

namespace quorvane {

// A failure of the scheduler's own work (work no caller waits for), reported as an event that
// names the operation that failed and carries the error that made it fail.
class AlertSchedulerFailure : public Error {
public:
    enum class Operation {
        // A store holds unreadable data; the underlying error is the PersistenceIssue.
        readingPersistence,
        // Calendar access is missing, the selection or stored records cannot follow the
        // calendars, or resolving, reconciling or fetching failed.
        fetchingMeetings,
        // Saving the resolved selection or migrating stored identities failed; the underlying
        // error is the store's own.
        reconcilingPersistence,
        // A delivery-store write around a due batch failed.
        recordingDelivery,
        // Pruning old delivery records and snoozes failed.
        pruningHistory,
    };

    AlertSchedulerFailure(Operation operation, std::exception_ptr underlyingError)
        : m_operation(operation), m_underlyingError(std::move(underlyingError))
    {
    }

    template<class E>
        requires std::derived_from<E, std::exception>
    AlertSchedulerFailure(Operation operation, const E& underlyingError)
        : AlertSchedulerFailure(operation, std::make_exception_ptr(underlyingError))
    {
    }

    Operation operation() const { return m_operation; }
    const std::exception_ptr& underlyingError() const { return m_underlyingError; }

    // A copy of the underlying error as the given type, or nothing when it is of another type.
    template<class E>
    std::optional<E> underlying() const
    {
        if (!m_underlyingError)
            return std::nullopt;
        try {
            std::rethrow_exception(m_underlyingError);
        } catch (const E& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    // What the operation does, in words that follow "Unable to ", e.g. "read the upcoming meetings".
    static QString operationDescription(Operation operation);

    QString debugDescription() const override;

    // The same operation and the very same underlying error object.
    bool operator==(const AlertSchedulerFailure&) const = default;

private:
    Operation m_operation;
    std::exception_ptr m_underlyingError;
};

template<>
struct EnumCases<AlertSchedulerFailure::Operation> {
    using O = AlertSchedulerFailure::Operation;
    static constexpr std::array cases = {
        std::pair{O::readingPersistence, "readingPersistence"},
        std::pair{O::fetchingMeetings, "fetchingMeetings"},
        std::pair{O::reconcilingPersistence, "reconcilingPersistence"},
        std::pair{O::recordingDelivery, "recordingDelivery"},
        std::pair{O::pruningHistory, "pruningHistory"},
    };
};

} // namespace quorvane
