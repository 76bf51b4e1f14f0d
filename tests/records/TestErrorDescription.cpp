#include "records/ErrorDescription.h"

#include "records/Error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvane;

namespace {

class WordedError : public Error {
public:
    QString message() const override { return QStringLiteral("The calendar service stopped."); }
};

class SilentError : public Error {
public:
    QString debugDescription() const override { return QStringLiteral("SilentError.someCase"); }
};

// An error's own words come first. A failure without any is never shown as a blank, nor in the
// program's internal names: the user reads one plain sentence saying what to do.
TEST(ErrorDescription, AnErrorsOwnWordsComeFirstAndNoFailureIsShownAsABlankOrInInternalNames)
{
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(WordedError())),
              QStringLiteral("The calendar service stopped."));
    const QString general = QStringLiteral(
        "Something went wrong that Quorvane did not expect. Try again; if it keeps happening, quit and reopen Quorvane.");
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(SilentError())), general);
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(std::runtime_error("disk full"))), general);
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(42)), general);
    EXPECT_EQ(localizedDescription(nullptr), general);
}

} // namespace
