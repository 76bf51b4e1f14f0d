#pragma once

#include "records/CalendarKinds.h"
#include "records/Error.h"

namespace quorvane {

// Why a calendar read failed. It carries no text for the user: callers put their own words to
// it (the application's error line, a per-source health message).
class CalendarRepositoryError : public Error {
public:
    enum class Kind { accessNotGranted, intervalTooLarge, invalidInterval };

    // The operation needs full calendar access; `state` is the access at the moment of the check,
    // so the caller can tell "can still be asked" from "has to be changed in the settings".
    static CalendarRepositoryError accessNotGranted(CalendarAuthorizationState state)
    {
        return CalendarRepositoryError(Kind::accessNotGranted, state, 0.0);
    }
    // The payload is always the greatest allowed span, never the span that was asked for.
    static CalendarRepositoryError intervalTooLarge(double maximum)
    {
        return CalendarRepositoryError(Kind::intervalTooLarge, CalendarAuthorizationState::unknown, maximum);
    }
    static CalendarRepositoryError invalidInterval()
    {
        return CalendarRepositoryError(Kind::invalidInterval, CalendarAuthorizationState::unknown, 0.0);
    }

    Kind kind() const { return m_kind; }
    // Meaningful for accessNotGranted only.
    CalendarAuthorizationState state() const { return m_state; }
    // Meaningful for intervalTooLarge only.
    double maximum() const { return m_maximum; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const CalendarRepositoryError& other) const
    {
        if (m_kind != other.m_kind)
            return false;
        switch (m_kind) {
        case Kind::accessNotGranted:
            return m_state == other.m_state;
        case Kind::intervalTooLarge:
            return m_maximum == other.m_maximum;
        case Kind::invalidInterval:
            return true;
        }
        return false;
    }

private:
    CalendarRepositoryError(Kind kind, CalendarAuthorizationState state, double maximum)
        : m_kind(kind), m_state(state), m_maximum(maximum)
    {
    }

    Kind m_kind;
    CalendarAuthorizationState m_state;
    double m_maximum;
};

} // namespace quorvane
