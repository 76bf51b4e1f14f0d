#pragma once

#include <QString>

#include <optional>

namespace quorvane {

// Reads `text` as a floating-point number the way strtod does in the POSIX locale, whatever
// the process locale is: the text must not be empty, must not begin with white space, and
// must be read to its end. Gives nothing otherwise.
std::optional<double> posixDouble(const QString& text);

} // namespace quorvane
