#pragma once

#include "records/CalendarFingerprint.h"
#include "records/Date.h"
#include "records/Equivalence.h"
#include "records/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quorvane {

// The stable key of one occurrence of a calendar event, under which exclusions, deliveries and
// snoozes are stored, and by which stored data follows a meeting when calendar identifiers change.
struct MeetingIdentity {
    // Names the occurrence within its series; unchanged when the occurrence alone is moved. It
    // comes first, beside the dates of an occurrence that holds the identity: a scheduling pass
    // reads these of every occurrence, and finds them in one cache line.
    Date occurrenceStart;
    Date scheduledStart;
    // Empty when no source was recorded (identities written before the field existed).
    QString sourceIdentifier;
    QString calendarIdentifier;
    QString seriesIdentifier;
    std::optional<CalendarFingerprint> calendarFingerprint;
    bool calendarFingerprintIsUnique = false;

    MeetingIdentity() = default;
    // Note the parameter order differs from the field order; without a scheduled start the
    // occurrence start stands for it.
    MeetingIdentity(QString sourceIdentifier, QString calendarIdentifier, QString seriesIdentifier,
                    Date occurrenceStart, std::optional<Date> scheduledStart = std::nullopt,
                    std::optional<CalendarFingerprint> calendarFingerprint = std::nullopt,
                    bool calendarFingerprintIsUnique = false)
        : occurrenceStart(occurrenceStart), scheduledStart(scheduledStart.value_or(occurrenceStart)),
          sourceIdentifier(std::move(sourceIdentifier)), calendarIdentifier(std::move(calendarIdentifier)),
          seriesIdentifier(std::move(seriesIdentifier)), calendarFingerprint(std::move(calendarFingerprint)),
          calendarFingerprintIsUnique(calendarFingerprintIsUnique)
    {
    }

    // Whether both identities lie in the same calendar. An empty source identifier on either
    // side leaves the calendar identifier alone to decide.
    bool hasSameCalendar(const MeetingIdentity& other) const;

    // Whether both identities name the same meeting series across calendar identifier changes.
    // The dates take no part.
    bool matches(const MeetingIdentity& other) const;

    static MeetingIdentity fromJson(const QJsonValue& value, const QString& path = {});
    QJsonObject toJson() const { return json::fieldsObject(*this); }
    template<class Writer>
    void writeFields(Writer& writer) const
    {
        // Keys in their written order, so that the compact writer has nothing to reorder.
        writer.setOptional(QLatin1StringView("calendarFingerprint"), calendarFingerprint)
            .set(QLatin1StringView("calendarFingerprintIsUnique"), calendarFingerprintIsUnique)
            .set(QLatin1StringView("calendarIdentifier"), calendarIdentifier)
            .set(QLatin1StringView("occurrenceStart"), occurrenceStart)
            .set(QLatin1StringView("scheduledStart"), scheduledStart)
            .set(QLatin1StringView("seriesIdentifier"), seriesIdentifier)
            .set(QLatin1StringView("sourceIdentifier"), sourceIdentifier);
    }

    auto fields() const
    {
        return std::tie(sourceIdentifier, calendarIdentifier, seriesIdentifier, calendarFingerprint,
                        calendarFingerprintIsUnique, occurrenceStart, scheduledStart);
    }
    bool operator==(const MeetingIdentity& other) const { return fieldsEquivalent(fields(), other.fields()); }
    // Equal identities agree on every field, so a few fields are enough to tell them apart:
    // the series and the occurrence name nearly every identity alone, and stores look up many
    // identities at once.
    friend size_t qHash(const MeetingIdentity& value, size_t seed = 0)
    {
        return hashFields(seed, value.calendarIdentifier, value.seriesIdentifier, value.occurrenceStart);
    }
};

} // namespace quorvane
