/*
 * Maps the login item's reported status onto the controller's four states and turns toggle
 * requests into register or unregister calls. The status is read again after each call.
 */
#include "app/LaunchAtLoginController.h"

namespace quorvane {

LaunchAtLoginController::LaunchAtLoginController(std::shared_ptr<LoginItemRegistering> loginItem, QObject* parent)
    : QObject(parent), m_loginItem(std::move(loginItem))
{
}

void LaunchAtLoginController::refresh()
{
    using Status = LoginItemRegistering::Status;
    switch (m_loginItem->status()) {
    case Status::notRegistered:
    case Status::notFound:
        setState(State::disabled);
        return;
    case Status::enabled:
        setState(State::enabled);
        return;
    case Status::requiresApproval:
        setState(State::requiresApproval);
        return;
    // An unknown status falls through to unavailable.
    case Status::unknown:
        break;
    }
    setState(State::unavailable);
}

void LaunchAtLoginController::setEnabled(bool enabled)
{
    // Cleared first, so any message shown comes from the latest attempt.
    setErrorMessage(std::nullopt);
    try {
        if (enabled)
            m_loginItem->registerItem();
        else
            m_loginItem->unregisterItem();
    } catch (const LoginItemError& error) {
        setErrorMessage(error.message());
    }
    // Runs after a success and after a refusal, so the state shows what the desktop now reports,
    // whatever was requested.
    refresh();
}

void LaunchAtLoginController::setState(State state)
{
    m_state = state;
    Q_EMIT stateChanged();
}

void LaunchAtLoginController::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

} // namespace quorvane
