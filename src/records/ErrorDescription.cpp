#include "records/ErrorDescription.h"

#include "records/Error.h"

namespace quorvane {

namespace {

QString generalDescription(const QString& detail)
{
    const QString sentence = QStringLiteral("The operation couldn\u2019t be completed.");
    if (detail.isEmpty())
        return sentence;
    return sentence + QStringLiteral(" (") + detail + QLatin1Char(')');
}

} // namespace

QString localizedDescription(const std::exception_ptr& error)
{
    if (!error)
        return generalDescription({});
    try {
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        const QString message = failure.message();
        if (!message.isEmpty())
            return message;
        return generalDescription(failure.debugDescription());
    } catch (const std::exception& failure) {
        return generalDescription(QString::fromUtf8(failure.what()));
    } catch (...) {
        return generalDescription({});
    }
}

} // namespace quorvane
