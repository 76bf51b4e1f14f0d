#pragma once

#include <QString>

#include <exception>

namespace quorvane {

// The words in which a failure is shown to the user: the error's own message where it carries
// one; otherwise a general sentence naming the error, so that no failure is shown as a blank.
QString localizedDescription(const std::exception_ptr& error);

} // namespace quorvane
