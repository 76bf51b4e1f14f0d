/*
 * Builds the texts of an AlertSchedulerFailure: a translated phrase per operation meant to follow
 * "Unable to ", and a debug line that pairs the operation's case name with a description of the
 * underlying error, found by rethrowing that error to learn its type.
 */
#include "scheduling/AlertSchedulerFailure.h"

#include <QCoreApplication>

namespace quorvane {

namespace {

QString describe(const std::exception_ptr& error)
{
    // A null pointer means there is no underlying error.
    if (!error)
        return QStringLiteral("none");
    try {
        // Rethrowing is the only way to reach the object behind an exception_ptr; an Error gives
        // its debugDescription, a std::exception its what() read as UTF-8, and anything else falls
        // through.
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        return failure.debugDescription();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

QString AlertSchedulerFailure::operationDescription(Operation operation)
{
    const auto text = [](const char* words) { return QCoreApplication::translate("AlertSchedulerFailure", words); };
    switch (operation) {
    case Operation::readingPersistence:
        return text("read stored data");
    case Operation::fetchingMeetings:
        return text("read the upcoming meetings");
    case Operation::reconcilingPersistence:
        return text("match stored data to the calendars");
    case Operation::recordingDelivery:
        return text("record which alerts were shown");
    case Operation::pruningHistory:
        return text("clear old alert history");
    }
    return {};
}

QString AlertSchedulerFailure::debugDescription() const
{
    // The operation's case name, then the error's description in parentheses; a null error shows
    // as "(none)".
    return QStringLiteral("AlertSchedulerFailure.%1(%2)").arg(caseName(m_operation), describe(m_underlyingError));
}

} // namespace quorvane
