#pragma once

#include "providers/WireDecoding.h"
#include "records/Equivalence.h"

#include <QString>

#include <optional>

namespace quorvane {

// One entry of the signed-in user's Google calendar list, with Google's values as received.
struct GoogleCalendar {
    // Google's calendar identifier, used in the events path.
    QString id{};
    // The calendar's own title.
    QString summary{};
    // The title the user gave the calendar.
    std::optional<QString> summaryOverride{};
    std::optional<QString> description{};
    std::optional<QString> location{};
    std::optional<QString> timeZone{};
    std::optional<QString> backgroundColor{};
    std::optional<QString> foregroundColor{};
    // "freeBusyReader", "reader", "writer" or "owner".
    std::optional<QString> accessRole{};
    std::optional<bool> primary{};
    std::optional<bool> selected{};
    std::optional<bool> hidden{};
    std::optional<bool> deleted{};

    // The user's own title when it has at least one character (blanks count), else Google's.
    QString displayTitle() const;

    static GoogleCalendar fromJson(const QJsonValue& value, const QString& path = {});

    auto fields() const
    {
        return std::tie(id, summary, summaryOverride, description, location, timeZone, backgroundColor, foregroundColor,
                        accessRole, primary, selected, hidden, deleted);
    }
    bool operator==(const GoogleCalendar& other) const { return fieldsEquivalent(fields(), other.fields()); }
};

} // namespace quorvane
