#pragma once

#include "records/Equivalence.h"

#include <QString>

#include <optional>

namespace quorvane {

// One calendar of the signed-in Microsoft user. Optional texts, when present, are never empty
// and never begin or end with white space.
struct MicrosoftGraphCalendar {
    // Graph's identifier as received; passed back to fetchEvents. Never empty.
    QString identifier{};
    // The calendar's name, trimmed; never empty.
    QString title{};
    // "#" and upper-case text, as Graph's colour gave it.
    std::optional<QString> colorHex{};
    bool isDefault = false;
    std::optional<QString> ownerName{};
    std::optional<QString> ownerEmailAddress{};
    bool allowsContentModifications = false;
    bool canViewPrivateItems = false;

    auto fields() const
    {
        return std::tie(identifier, title, colorHex, isDefault, ownerName, ownerEmailAddress,
                        allowsContentModifications, canViewPrivateItems);
    }
    bool operator==(const MicrosoftGraphCalendar& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const MicrosoftGraphCalendar& value, size_t seed = 0)
    {
        return hashFields(seed, value.identifier, value.title, value.colorHex, value.isDefault, value.ownerName,
                          value.ownerEmailAddress, value.allowsContentModifications, value.canViewPrivateItems);
    }
};

} // namespace quorvane
