#pragma once

#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/Json.h"
#include "records/MeetingIdentity.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <utility>

namespace quorvane {

// How much of a meeting an exclusion silences: the one occurrence, or every occurrence of its series.
enum class ExclusionScope { occurrence, series };

template<>
struct EnumCases<ExclusionScope> {
    static constexpr std::array cases = {
        std::pair{ExclusionScope::occurrence, "occurrence"},
        std::pair{ExclusionScope::series, "series"},
    };
};

// A meeting occurrence or series that must never alert.
struct ExclusionRecord {
    QUuid id;
    // The occurrence the user excluded.
    MeetingIdentity identity;
    ExclusionScope scope = ExclusionScope::occurrence;
    Date createdAt;
    // Shown in the list of exclusions; taken as stored.
    std::optional<QString> eventTitle;
    std::optional<QString> calendarTitle;

    ExclusionRecord() = default;
    ExclusionRecord(QUuid id, MeetingIdentity identity, ExclusionScope scope, Date createdAt,
                    std::optional<QString> eventTitle = std::nullopt,
                    std::optional<QString> calendarTitle = std::nullopt)
        : id(id), identity(std::move(identity)), scope(scope), createdAt(createdAt), eventTitle(std::move(eventTitle)),
          calendarTitle(std::move(calendarTitle))
    {
    }

    // Whether this exclusion silences the given occurrence. Only the occurrence start names an
    // occurrence, so one the organiser moved stays excluded.
    bool covers(const MeetingIdentity& other) const;

    static ExclusionRecord fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const;

    auto fields() const { return std::tie(id, identity, scope, createdAt, eventTitle, calendarTitle); }
    bool operator==(const ExclusionRecord& other) const { return fieldsEquivalent(fields(), other.fields()); }
    friend size_t qHash(const ExclusionRecord& value, size_t seed = 0)
    {
        return hashFields(seed, value.id, value.identity, value.scope, value.createdAt, value.eventTitle,
                          value.calendarTitle);
    }
};

} // namespace quorvane
