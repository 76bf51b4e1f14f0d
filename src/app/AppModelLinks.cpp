// The application model's one rule for what it asks the desktop to open: a web address in the
// browser, the desktop's calendar application. What did not open, as the desktop's launcher
// reports it, becomes the error line, named, so that the user can open it some other way.

#include "app/AppLink.h"
#include "app/AppModel.h"
#include "platform/DesktopOpenError.h"
#include "platform/WorkspaceOpening.h"

namespace quorvane {

QCoro::Task<bool> AppModel::openWebAddress(QUrl address)
{
    co_return !co_await openWebAddressAnswering(std::move(address));
}

QCoro::Task<std::optional<OperationFailure>> AppModel::openWebAddressAnswering(QUrl address)
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<WorkspaceOpening> workspace = m_services.workspace;
    // The desktop hands any other scheme to whatever program claims it; a calendar event is
    // outside input, so only web links leave the program.
    const QString scheme = address.scheme().toLower();
    const bool isWebAddress = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (isWebAddress && workspace && co_await workspace->openWebURL(address)) {
        if (self && unopenedAddress())
            setLastError(std::nullopt);
        co_return std::nullopt;
    }
    OperationFailure failure{.text = DesktopOpenError::webAddressNotOpened(address).message(),
                             .unopenedAddress = address};
    if (self) {
        m_unopenedAddress = address;
        setLastError(failure.text);
    }
    co_return failure;
}

std::optional<QUrl> AppModel::unopenedAddress() const
{
    if (m_unopenedAddress && m_lastError == DesktopOpenError::webAddressNotOpened(*m_unopenedAddress).message())
        return m_unopenedAddress;
    return std::nullopt;
}

QCoro::Task<std::optional<OperationFailure>> AppModel::openUpdatePage(QVariantMap infoDictionary)
{
    if (const std::optional<QUrl> page = url(AppLink::update, infoDictionary))
        co_return co_await openWebAddressAnswering(*page);
    co_return std::nullopt;
}

QCoro::Task<bool> AppModel::openCalendarApplication()
{
    const QPointer<AppModel> self(this);
    const std::shared_ptr<WorkspaceOpening> workspace = m_services.workspace;
    if (workspace && co_await workspace->openCalendarApplication())
        co_return true;
    if (self)
        setLastError(DesktopOpenError::calendarApplicationNotStarted().message());
    co_return false;
}

} // namespace quorvane
