#include "records/ErrorDescription.h"

#include "records/Error.h"

#include <QCoreApplication>
#include <QDebug>

namespace quorvane {

namespace {

// A failure no error of the program's own describes: the user reads what to do, and the detail,
// which would mean nothing to them, goes to the log.
QString generalDescription(const QString& detail)
{
    if (!detail.isEmpty())
        qWarning().noquote() << "Unexpected failure:" << detail;
    return QCoreApplication::translate("ErrorDescription",
                                       "Something went wrong that Quorvane did not expect. Try again; if it keeps "
                                       "happening, quit and reopen Quorvane.");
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
