/*
 * Builds, checks and stores the user's notifier settings. The constructor and setter pass the lead
 * time through clampedAlertLeadTime, while fromJson refuses a stored value that is out of range.
 * Selections can come from the current list or from an old set of bare identifiers, which
 * selectionsFromIdentifiers sorts and dedupes; toJson writes only the current list.
 */
#include "records/NotifierSettings.h"

#include "records/Text.h"

#include <algorithm>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

// Identifiers that are canonically equivalent count once; the first spelling is kept.
QList<CalendarSelectionRecord> selectionsFromIdentifiers(QStringList identifiers)
{
    // The stable sort keeps input order among identifiers that plainLess ranks equal, and unique
    // keeps the first of each adjacent run that text::equivalent matches; for example ["b", "a",
    // "b"] gives selections for "a" then "b".
    std::stable_sort(identifiers.begin(), identifiers.end(), text::plainLess);
    identifiers.erase(std::unique(identifiers.begin(), identifiers.end(), text::equivalent), identifiers.end());
    QList<CalendarSelectionRecord> selections;
    selections.reserve(identifiers.size());
    for (QString& identifier : identifiers)
        selections.append(CalendarSelectionRecord(std::move(identifier), std::nullopt));
    return selections;
}

} // namespace

NotifierSettings::NotifierSettings(double alertLeadTime,
                                   std::optional<QList<CalendarSelectionRecord>> selectedCalendars,
                                   EligibilityMode eligibilityMode, bool launchAtLogin, bool showsOnAllDisplays)
    : selectedCalendars(std::move(selectedCalendars)), eligibilityMode(eligibilityMode), launchAtLogin(launchAtLogin),
      showsOnAllDisplays(showsOnAllDisplays), m_alertLeadTime(clampedAlertLeadTime(alertLeadTime))
{
}

NotifierSettings NotifierSettings::withEnabledCalendarIdentifiers(
    double alertLeadTime, const std::optional<QSet<QString>>& enabledCalendarIdentifiers,
    EligibilityMode eligibilityMode, bool launchAtLogin, bool showsOnAllDisplays)
{
    // An absent set stays absent rather than becoming an empty list, since the two mean opposite
    // things.
    std::optional<QList<CalendarSelectionRecord>> selections;
    if (enabledCalendarIdentifiers)
        selections = selectionsFromIdentifiers(
            QStringList(enabledCalendarIdentifiers->cbegin(), enabledCalendarIdentifiers->cend()));
    return NotifierSettings(alertLeadTime, std::move(selections), eligibilityMode, launchAtLogin, showsOnAllDisplays);
}

double NotifierSettings::clampedAlertLeadTime(double seconds)
{
    // Written so that NaN fails the first test.
    if (!(seconds >= 0.0))
        return 0.0;
    // The 2-hour maximum counts as 7200 seconds: 9000 gives 7200, 300 stays 300, and infinity
    // gives 7200.
    return std::min(seconds, Seconds(maximumAlertLeadTime).count());
}

std::optional<QSet<QString>> NotifierSettings::enabledCalendarIdentifiers() const
{
    if (!selectedCalendars)
        return std::nullopt;
    QSet<QString> identifiers;
    identifiers.reserve(selectedCalendars->size());
    for (const CalendarSelectionRecord& selection : *selectedCalendars)
        identifiers.insert(selection.calendarIdentifier);
    return identifiers;
}

NotifierSettings NotifierSettings::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);

    const double alertLeadTime = reader.required<double>("alertLeadTime"_L1);
    // isfinite catches NaN, which fails both comparisons and would otherwise be accepted.
    if (!std::isfinite(alertLeadTime) || alertLeadTime < 0.0 || alertLeadTime > Seconds(maximumAlertLeadTime).count())
        throw JsonDecodingError::dataCorrupted(reader.pathOf("alertLeadTime"_L1),
                                               u"Alert lead time must be between 0 and 120 minutes."_s);

    // The presence of the current key decides, even when it is null; only settings written
    // before it existed are read from the old list of bare identifiers.
    std::optional<QList<CalendarSelectionRecord>> selectedCalendars;
    if (reader.object().contains("selectedCalendars"_L1)) {
        selectedCalendars = reader.optional<QList<CalendarSelectionRecord>>("selectedCalendars"_L1);
    } else if (auto identifiers = reader.optional<QList<QString>>("enabledCalendarIdentifiers"_L1)) {
        // Old identifiers get the same sorting and deduplication that
        // withEnabledCalendarIdentifiers gives a set.
        selectedCalendars = selectionsFromIdentifiers(std::move(*identifiers));
    }

    const auto eligibilityMode = reader.required<EligibilityMode>("eligibilityMode"_L1);
    const bool launchAtLogin = reader.required<bool>("launchAtLogin"_L1);
    const bool showsOnAllDisplays = reader.required<bool>("showsOnAllDisplays"_L1);
    return NotifierSettings(alertLeadTime, std::move(selectedCalendars), eligibilityMode, launchAtLogin,
                            showsOnAllDisplays);
}

QJsonObject NotifierSettings::toJson() const
{
    // m_alertLeadTime is always clamped, so the value written here passes fromJson's range check
    // when it is read back.
    return json::ObjectWriter()
        .set("alertLeadTime"_L1, m_alertLeadTime)
        .setOptional("selectedCalendars"_L1, selectedCalendars)
        .set("eligibilityMode"_L1, eligibilityMode)
        .set("launchAtLogin"_L1, launchAtLogin)
        .set("showsOnAllDisplays"_L1, showsOnAllDisplays)
        .object();
}

} // namespace quorvane
