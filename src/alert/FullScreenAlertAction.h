#pragma once

#include "records/ExclusionRecord.h"
#include "records/Json.h"
#include "records/MeetingIdentity.h"
#include "records/MeetingOccurrence.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <variant>

namespace quorvane {

// How long the user wants to be left alone. The case names are the raw values and nothing else
// makes a snooze option.
enum class FullScreenAlertSnooze { oneMinute, fiveMinutes, untilStart };

template<>
struct EnumCases<FullScreenAlertSnooze> {
    static constexpr std::array cases = {
        std::pair{FullScreenAlertSnooze::oneMinute, "oneMinute"},
        std::pair{FullScreenAlertSnooze::fiveMinutes, "fiveMinutes"},
        std::pair{FullScreenAlertSnooze::untilStart, "untilStart"},
    };
};

// The raw value of an option, and the option of a raw value; only the exact three texts make one.
QString rawValue(FullScreenAlertSnooze option);
std::optional<FullScreenAlertSnooze> fullScreenAlertSnooze(QStringView rawValue);
size_t qHash(FullScreenAlertSnooze option, size_t seed = 0);

// One of the alert's choices of what to exclude. Identified by its scope.
struct AlertExclusionOption {
    QString title;
    ExclusionScope scope = ExclusionScope::occurrence;

    // "Only this occurrence", then "Entire series".
    static QList<AlertExclusionOption> options();

    ExclusionScope id() const { return scope; }
    bool operator==(const AlertExclusionOption& other) const
    {
        return fieldsEquivalent(std::tie(title, scope), std::tie(other.title, other.scope));
    }
};

// The one choice an alert hands back to its caller. The identity lists keep the order of the
// presented meetings.
class FullScreenAlertAction {
public:
    enum class Kind {
        // The user joins a meeting.
        join,
        // The user dismisses the alert (a button or Escape).
        dismiss,
        // The user excludes an occurrence or its series.
        exclude,
        // The user asks to be reminded again.
        snooze,
        // The presentation's safety end has passed.
        expired,
    };

    static FullScreenAlertAction join(MeetingOccurrence meeting)
    {
        return FullScreenAlertAction(Join{std::move(meeting)});
    }
    static FullScreenAlertAction dismiss(QList<MeetingIdentity> meetingIDs)
    {
        return FullScreenAlertAction(Dismiss{std::move(meetingIDs)});
    }
    static FullScreenAlertAction exclude(MeetingOccurrence meeting, ExclusionScope scope)
    {
        return FullScreenAlertAction(Exclude{std::move(meeting), scope});
    }
    static FullScreenAlertAction snooze(QList<MeetingIdentity> meetingIDs, FullScreenAlertSnooze option)
    {
        return FullScreenAlertAction(Snooze{std::move(meetingIDs), option});
    }
    static FullScreenAlertAction expired(QList<MeetingIdentity> meetingIDs)
    {
        return FullScreenAlertAction(Expired{std::move(meetingIDs)});
    }

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }

    // The meeting of join and exclude; asking another kind throws std::bad_variant_access.
    const MeetingOccurrence& meeting() const;
    // The identities of dismiss, snooze and expired; asking another kind throws
    // std::bad_variant_access.
    const QList<MeetingIdentity>& meetingIDs() const;
    // The scope of exclude.
    ExclusionScope scope() const { return std::get<Exclude>(m_payload).scope; }
    // The option of snooze.
    FullScreenAlertSnooze option() const { return std::get<Snooze>(m_payload).option; }

    bool operator==(const FullScreenAlertAction& other) const;

private:
    struct Join {
        MeetingOccurrence meeting;
    };
    struct Dismiss {
        QList<MeetingIdentity> meetingIDs;
    };
    struct Exclude {
        MeetingOccurrence meeting;
        ExclusionScope scope;
    };
    struct Snooze {
        QList<MeetingIdentity> meetingIDs;
        FullScreenAlertSnooze option;
    };
    struct Expired {
        QList<MeetingIdentity> meetingIDs;
    };
    using Payload = std::variant<Join, Dismiss, Exclude, Snooze, Expired>;

    explicit FullScreenAlertAction(Payload payload) : m_payload(std::move(payload)) {}
    Payload m_payload;
};

// The case first, then the payload's fields in order.
size_t qHash(const FullScreenAlertAction& action, size_t seed = 0);

} // namespace quorvane
