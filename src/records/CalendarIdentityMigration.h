#pragma once

#include "records/Equivalence.h"
#include "records/MeetingIdentity.h"

#include <QJsonObject>

namespace quorvane {

// The instruction to rewrite every stored occurrence of one identity into another, made when a
// calendar's identifier, source or titles changed. Stores apply it only when it is valid.
struct CalendarIdentityMigration {
    MeetingIdentity originalIdentity;
    MeetingIdentity currentIdentity;

    CalendarIdentityMigration() = default;
    CalendarIdentityMigration(MeetingIdentity originalIdentity, MeetingIdentity currentIdentity)
        : originalIdentity(std::move(originalIdentity)), currentIdentity(std::move(currentIdentity))
    {
    }

    // Whether the two identities certainly name the same occurrence of the same series in the
    // same calendar, so that stored data may follow. The series and both dates must be
    // unchanged, and the calendar must be the same by one of:
    //  - the same calendar identifier, with the original source empty or unchanged;
    //  - the same connected-account calendar spelled differently (both identifiers decode to
    //    one provider, account and provider calendar), with the original source empty or
    //    unchanged;
    //  - for an "external:" series, equal complete fingerprints that were unique on both sides.
    bool isValid() const;

    static CalendarIdentityMigration fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    bool operator==(const CalendarIdentityMigration&) const = default;
    friend size_t qHash(const CalendarIdentityMigration& value, size_t seed = 0)
    {
        return hashFields(seed, value.originalIdentity, value.currentIdentity);
    }
};

} // namespace quorvane
