#pragma once

#include "records/Equivalence.h"

#include <QString>

#include <optional>

namespace quorvane {

// The signed-in Microsoft user. Optional texts, when present, are never empty and never begin
// or end with white space.
struct MicrosoftGraphProfile {
    // The user's Graph identifier as received; never empty.
    QString identifier{};
    std::optional<QString> displayName{};
    // The mail address, else the user principal name.
    std::optional<QString> emailAddress{};

    auto fields() const { return std::tie(identifier, displayName, emailAddress); }
    bool operator==(const MicrosoftGraphProfile& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const MicrosoftGraphProfile& value, size_t seed = 0)
    {
        return hashFields(seed, value.identifier, value.displayName, value.emailAddress);
    }
};

} // namespace quorvane
