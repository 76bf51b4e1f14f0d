#pragma once

#include "platform/LoginItemRegistering.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quorvane {

// Whether Quorvane starts at login, as the desktop's own autostart record says. Nothing is kept
// in the program's preferences: the record is the only stored state, and the controller always
// shows what the desktop last reported. Main thread only.
class LaunchAtLoginController : public QObject {
    Q_OBJECT
public:
    enum class State { disabled, enabled, requiresApproval, unavailable };
    Q_ENUM(State)

    explicit LaunchAtLoginController(std::shared_ptr<LoginItemRegistering> loginItem, QObject* parent = nullptr);

    State state() const { return m_state; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    // What the settings toggle shows.
    bool isEnabled() const { return m_state == State::enabled || m_state == State::requiresApproval; }

    // Reads the desktop's record; leaves the error message as it is.
    void refresh();
    // Registers or unregisters; a refusal leaves the system's message in errorMessage. Either way
    // the state is read again afterwards.
    void setEnabled(bool enabled);

Q_SIGNALS:
    // Sent after every assignment, also of an equal value.
    void stateChanged();
    void errorMessageChanged();

private:
    void setState(State state);
    void setErrorMessage(std::optional<QString> message);

    std::shared_ptr<LoginItemRegistering> m_loginItem;
    State m_state = State::disabled;
    std::optional<QString> m_errorMessage;
};

} // namespace quorvane
