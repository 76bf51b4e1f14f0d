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

TEST(ErrorDescription, AnErrorsOwnWordsComeFirstAndNoFailureIsShownAsABlank)
{
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(WordedError())),
              QStringLiteral("The calendar service stopped."));
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(SilentError())),
              QStringLiteral("The operation couldn\u2019t be completed. (SilentError.someCase)"));
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(std::runtime_error("disk full"))),
              QStringLiteral("The operation couldn\u2019t be completed. (disk full)"));
    EXPECT_EQ(localizedDescription(std::make_exception_ptr(42)),
              QStringLiteral("The operation couldn\u2019t be completed."));
    EXPECT_EQ(localizedDescription(nullptr), QStringLiteral("The operation couldn\u2019t be completed."));
}

} // namespace
