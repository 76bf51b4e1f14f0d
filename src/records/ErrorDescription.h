#pragma once

#include <QString>

#include <exception>

namespace quorvane {

// The words in which a failure is shown to the user: the error's own message where it carries
// one; otherwise a general sentence that says what to do, so that no failure is shown as a blank
// or in the program's internal names (those go to the log).
QString localizedDescription(const std::exception_ptr& error);

} // namespace quorvane
