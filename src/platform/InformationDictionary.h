#pragma once

#include <QString>
#include <QVariantMap>

namespace quorvane {

// The program's fixed configuration: a JSON object installed beside the program (distribution
// channel, product links, OAuth client identifiers). Read each time it is needed, never cached;
// a missing or unreadable file reads as an empty dictionary, so every reader falls back to its
// defaults.
namespace InformationDictionary {

inline constexpr char fileName[] = "quorvane-info.json";

// The entries of the JSON object in the file; empty when the file is missing, too large, not
// JSON or not an object.
QVariantMap read(const QString& path);

// The file beside the running program (needs the application object).
QString pathBesideProgram();
QVariantMap readBesideProgram();

} // namespace InformationDictionary

} // namespace quorvane
