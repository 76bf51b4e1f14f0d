#include "providers/TimeZoneNames.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace quorvane {

using namespace Qt::StringLiterals;

namespace {

// The folders in which Qt looks a zone name up, as a file name relative to each.
constexpr QLatin1StringView zoneDatabaseFolders[] = {"/usr/share/zoneinfo/"_L1, "/usr/lib/zoneinfo/"_L1};

// A zone name from the answer ends up as a file name inside the time-zone database, so only
// the shape of a database identifier is let through: components of letters, digits, "_", "+"
// and "-" joined by single slashes ("America/Argentina/Buenos_Aires", "Etc/GMT+5"). A name
// such as "../../../dev/stdin" would otherwise have the zone code open a file outside the
// database, or a device that blocks the event loop until it is closed.
bool hasDatabaseIdentifierShape(const QString& name)
{
    if (name.isEmpty() || name.startsWith(u'/') || name.endsWith(u'/') || name.contains("//"_L1))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'
               || u == u'+' || u == u'-' || u == u'/';
    });
}

// Qt also reads a POSIX TZ rule ("XYZ-3") or an offset of its own ("UTC+01:00") as a zone;
// neither names a zone of the database. A name counts when Qt lists it, or when the database
// holds a file of that name (the older names kept as links, "US/Eastern", and the "Etc" zones,
// which Qt does not list).
} // namespace

bool isDatabaseIdentifier(const QString& name)
{
    if (!hasDatabaseIdentifierShape(name))
        return false;
    if (QTimeZone::isTimeZoneIdAvailable(name.toUtf8()))
        return true;
    return std::any_of(std::begin(zoneDatabaseFolders), std::end(zoneDatabaseFolders),
                       [&](QLatin1StringView folder) { return QFileInfo(folder + name).isFile(); });
}

std::optional<QTimeZone> databaseTimeZone(const QString& name)
{
    if (!isDatabaseIdentifier(name))
        return std::nullopt;
    QTimeZone zone(name.toUtf8());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

} // namespace quorvane
