#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace quorvane {

// One screen the alert can cover: its identifier (the output's name, or its position in the
// screen list when the output has no name) and its frame in desktop coordinates.
struct AlertScreenDescriptor {
    QString displayID;
    QRect frame;

    bool operator==(const AlertScreenDescriptor&) const = default;

    // The first screen with the preferred identifier, else the first with the fallback one,
    // else the first screen; nothing for an empty list.
    static std::optional<AlertScreenDescriptor> select(const std::optional<QString>& preferred,
                                                       const std::optional<QString>& fallback,
                                                       const QList<AlertScreenDescriptor>& screens);
};

} // namespace quorvane
