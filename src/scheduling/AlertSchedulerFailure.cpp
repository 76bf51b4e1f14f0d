#include "scheduling/AlertSchedulerFailure.h"

namespace quorvane {

namespace {

QString describe(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("none");
    try {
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

QString AlertSchedulerFailure::debugDescription() const
{
    return QStringLiteral("AlertSchedulerFailure.%1(%2)").arg(caseName(m_operation), describe(m_underlyingError));
}

} // namespace quorvane
