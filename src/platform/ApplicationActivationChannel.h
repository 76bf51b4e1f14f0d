#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace quorvane {

// Where the running instance listens for "bring yourself to the front", and the client side of
// that request. The socket lives in a 0700 folder under $XDG_RUNTIME_DIR; without that
// directory there is no socket at all (never a shared folder such as /tmp).
namespace ApplicationActivationChannel {

inline constexpr char requestWord[] = "activate";
inline constexpr char answerWord[] = "ok";

// The socket path for a runtime directory; nothing when the directory is not set, not absolute,
// or the path would not fit a local socket address.
std::optional<QString> socketPath(const QString& runtimeDirectory);
// The socket path of this user's session ($XDG_RUNTIME_DIR).
std::optional<QString> sessionSocketPath();

// Sends the request to the instance listening at `path` and waits for its answer; true only
// when it answered. Blocking, and usable before any application object exists.
bool requestActivation(const QString& path, std::chrono::milliseconds timeout);

} // namespace ApplicationActivationChannel

} // namespace quorvane
