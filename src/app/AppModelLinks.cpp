// The application model's one rule for what it asks the desktop to open: a web address in the
// browser, the desktop's calendar application. What did not open becomes the error line, named,
// so that the user can open it some other way.

#include "app/AppLink.h"
#include "app/AppModel.h"
#include "platform/DesktopOpenError.h"
#include "platform/WorkspaceOpening.h"

namespace quorvane {

bool AppModel::openWebAddress(const QUrl& address)
{
    // The desktop hands any other scheme to whatever program claims it; a calendar event is
    // outside input, so only web links leave the program.
    const QString scheme = address.scheme().toLower();
    const bool isWebAddress = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    if (isWebAddress && m_services.workspace && m_services.workspace->openWebURL(address)) {
        if (unopenedAddress())
            setLastError(std::nullopt);
        return true;
    }
    m_unopenedAddress = address;
    setLastError(DesktopOpenError::webAddressNotOpened(address).message());
    return false;
}

std::optional<QUrl> AppModel::unopenedAddress() const
{
    if (m_unopenedAddress && m_lastError == DesktopOpenError::webAddressNotOpened(*m_unopenedAddress).message())
        return m_unopenedAddress;
    return std::nullopt;
}

void AppModel::openUpdatePage(const QVariantMap& infoDictionary)
{
    if (const std::optional<QUrl> page = url(AppLink::update, infoDictionary))
        openWebAddress(*page);
}

bool AppModel::openCalendarApplication()
{
    if (m_services.workspace && m_services.workspace->openCalendarApplication())
        return true;
    setLastError(DesktopOpenError::calendarApplicationNotStarted().message());
    return false;
}

} // namespace quorvane
