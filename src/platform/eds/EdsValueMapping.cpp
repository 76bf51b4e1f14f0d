/*
 * Maps calendar-service values to the store's terms: backend names to source and calendar kinds
 * and a read-only flag, colour text to red, green, blue and alpha fractions, and addresses to a
 * comparable form. Backend names are compared after trimming and lower-casing, so " Local " counts
 * as local.
 */
#include "platform/eds/EdsValueMapping.h"

#include <QRegularExpression>

#include <cmath>

namespace quorvane::eds {

namespace {

bool isExchangeBackend(const QString& backend)
{
    return backend == QLatin1String("ews") || backend == QLatin1String("microsoft365");
}

QString lower(const QString& text)
{
    return text.trimmed().toLower();
}

} // namespace

CalendarStoreSourceType sourceTypeForBackends(const QString& calendarBackend, const QString& collectionBackend)
{
    // Exchange wins from either backend: a calendar backend of caldav inside a collection whose
    // backend is ews gives exchange.
    const QString calendar = lower(calendarBackend);
    if (isExchangeBackend(calendar) || isExchangeBackend(lower(collectionBackend)))
        return CalendarStoreSourceType::exchange;
    if (calendar == QLatin1String("local"))
        return CalendarStoreSourceType::local;
    if (calendar == QLatin1String("caldav") || calendar == QLatin1String("google"))
        return CalendarStoreSourceType::calDAV;
    if (calendar == QLatin1String("webcal"))
        return CalendarStoreSourceType::subscribed;
    if (calendar == QLatin1String("contacts"))
        return CalendarStoreSourceType::birthdays;
    // Unrecognised backends stay unknown here, while calendarTypeForBackends falls back to local.
    return CalendarStoreSourceType::unknown;
}

CalendarStoreCalendarType calendarTypeForBackends(const QString& calendarBackend, const QString& collectionBackend)
{
    const QString calendar = lower(calendarBackend);
    if (isExchangeBackend(calendar) || isExchangeBackend(lower(collectionBackend)))
        return CalendarStoreCalendarType::exchange;
    if (calendar == QLatin1String("caldav") || calendar == QLatin1String("google"))
        return CalendarStoreCalendarType::calDAV;
    if (calendar == QLatin1String("webcal"))
        return CalendarStoreCalendarType::subscription;
    if (calendar == QLatin1String("contacts"))
        return CalendarStoreCalendarType::birthday;
    return CalendarStoreCalendarType::local;
}

bool backendIsReadOnly(const QString& calendarBackend)
{
    const QString calendar = lower(calendarBackend);
    // Only subscriptions and the birthdays calendar are read-only by backend.
    return calendar == QLatin1String("webcal") || calendar == QLatin1String("contacts");
}

std::optional<CalendarStoreColor> parseColor(const QString& text)
{
    const QString value = text.trimmed().toLower();
    if (value.startsWith(QLatin1Char('#'))) {
        const QStringView digits = QStringView(value).mid(1);
        // Needs three equal groups of at most four digits each: #abc and #ff8000 pass, while #ffff
        // (four digits) and any eight-digit form fail.
        if (digits.isEmpty() || digits.size() % 3 != 0 || digits.size() > 12)
            return std::nullopt;
        const qsizetype width = digits.size() / 3;
        // Each group is scaled by its largest value: with two digits the maximum is 255, so
        // #ff8000 gives 1.0, about 0.502 and 0.0; with one digit, #a00 gives 10/15 for red.
        const double maximum = std::pow(16.0, static_cast<double>(width)) - 1.0;
        double components[3];
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            const uint component = digits.mid(i * width, width).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            components[i] = static_cast<double>(component) / maximum;
        }
        return CalendarStoreColor{components[0], components[1], components[2], 1.0};
    }

    // Lower-casing above lets RGB( match too; the pattern's three-digit groups admit up to 999,
    // which the loop below rejects above 255.
    static const QRegularExpression functional(
        QStringLiteral(R"(^rgba?\(\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*(?:,\s*([0-9]*\.?[0-9]+)\s*)?\)$)"));
    const auto match = functional.match(value);
    if (!match.hasMatch())
        return std::nullopt;
    const bool hasAlpha = match.capturedLength(4) > 0;
    // rgb must come without alpha and rgba with it, so rgb(1,2,3,0.5) and rgba(1,2,3) both fail.
    if (hasAlpha != value.startsWith(QLatin1String("rgba")))
        return std::nullopt;
    double components[3];
    for (int i = 0; i < 3; ++i) {
        const int component = match.captured(i + 1).toInt();
        if (component > 255)
            return std::nullopt;
        components[i] = component / 255.0;
    }
    // The pattern admits no sign, so alpha is at least 0; anything above 1.0 is refused.
    const double alpha = hasAlpha ? match.captured(4).toDouble() : 1.0;
    if (alpha > 1.0)
        return std::nullopt;
    return CalendarStoreColor{components[0], components[1], components[2], alpha};
}

QString normalizedAddress(const QString& address)
{
    QString value = address.trimmed();
    if (value.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        value = value.mid(7).trimmed();
    return value.toLower();
}

} // namespace quorvane::eds
