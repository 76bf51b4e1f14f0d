#pragma once

#include <QString>
#include <QTimeZone>

#include <optional>

namespace quorvane {

// Whether a zone name taken from a provider's answer names a zone of the system's time-zone
// database. Only the shape of a database identifier is looked up at all, so outside text can
// never make the zone code read an arbitrary file.
bool isDatabaseIdentifier(const QString& name);

// The zone of that name when it is a known database zone; nothing otherwise.
std::optional<QTimeZone> databaseTimeZone(const QString& name);

} // namespace quorvane
