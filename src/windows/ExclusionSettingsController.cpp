/*
 * Turns the model's exclusion records into display rows, translated under the "ExclusionSettings"
 * context. Occurrence rows also get a start date, shown in the controller's time zone and locale.
 * Restoring hands the model's removal task to runDetached, and the list changes only when the
 * model announces it.
 */
#include "windows/ExclusionSettingsController.h"

#include "records/ClockFormat.h"
#include "windows/SettingsWindowModel.h"
#include "windows/WindowTasks.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace quorvane {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ExclusionSettings", text);
}

// The locale's long date without the weekday and with the month abbreviated ("MMM d, yyyy" in
// English, "d. MMM yyyy" in German).
QString abbreviatedDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Removes the four-letter weekday with the separators beside it, then shortens the full month:
    // "dddd, MMMM d, yyyy" loses "dddd, " and becomes "MMM d, yyyy". The trim drops spaces left at
    // either end.
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy']*|[^dMy']*d{4}"));
    format.remove(weekday);
    static const QRegularExpression fullMonth(QStringLiteral("M{4}"));
    format.replace(fullMonth, QStringLiteral("MMM"));
    return format.trimmed();
}

} // namespace

QString ExclusionSettingsController::emptyTitle()
{
    return tr("No excluded meetings");
}

QString ExclusionSettingsController::emptyDescription()
{
    return tr("Exclude meetings from the tray menu or a full-screen alert.");
}

QString ExclusionSettingsController::occurrenceDateText(const QDateTime& start, const QLocale& locale)
{
    return locale.toString(start, abbreviatedDateFormat(locale)) + QStringLiteral(", ")
           + ClockFormat::shortTime(start.time(), locale);
}

ExclusionSettingsController::Row ExclusionSettingsController::row(const ExclusionRecord& record) const
{
    // Texts start empty and dateLine absent; only occurrences set a date.
    Row row{record.id, {}, {}, {}, std::nullopt, record};
    const bool occurrence = record.scope == ExclusionScope::occurrence;
    // A stored title is shown as stored, even when it is empty.
    if (record.eventTitle)
        row.title = *record.eventTitle;
    else
        row.title = occurrence ? tr("Excluded occurrence") : tr("Excluded meeting or series");
    // Without a stored calendar title, the identifier is shown instead.
    row.calendarLine =
        record.calendarTitle ? *record.calendarTitle : tr("Calendar %1").arg(record.identity.calendarIdentifier);
    row.scopeLine = occurrence ? tr("Only this occurrence") : tr("All occurrences");
    if (occurrence)
        row.dateLine =
            occurrenceDateText(record.identity.occurrenceStart.toDateTime().toTimeZone(m_timeZone), m_locale);
    return row;
}

bool ExclusionSettingsController::waitsForStoredExclusions() const
{
    return !m_model.areExclusionsRead();
}

QList<ExclusionSettingsController::Row> ExclusionSettingsController::rows() const
{
    QList<Row> rows;
    // An empty list here means "not read yet", which the page tells apart through
    // waitsForStoredExclusions.
    if (waitsForStoredExclusions())
        return rows;
    for (const ExclusionRecord& record : m_model.exclusionRecords())
        rows.append(row(record));
    return rows;
}

void ExclusionSettingsController::restore(const ExclusionRecord& record)
{
    // The task is not awaited here, so restore returns before the removal is written.
    runDetached(m_model.removeExclusion(record));
}

} // namespace quorvane
