#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace quorvane {

// The start-at-login switch as the General page sees it; the application's launch-at-login
// controller is bound to it. Main thread only.
class LaunchAtLoginControlling : public QObject {
    Q_OBJECT
public:
    // In this order: not registered, registered, waiting for the user's approval (never on the
    // Linux desktops, kept for the controller's sake), and no way to tell or to change it.
    enum class State { disabled, enabled, requiresApproval, unavailable };

    using QObject::QObject;

    virtual State state() const = 0;
    // The last registration failure in the system's words.
    virtual std::optional<QString> errorMessage() const = 0;
    bool isEnabled() const { return state() == State::enabled || state() == State::requiresApproval; }

    virtual void refresh() = 0;
    virtual void setEnabled(bool enabled) = 0;

Q_SIGNALS:
    // The state or the error message changed.
    void changed();
};

} // namespace quorvane
