#pragma once

#include "records/Error.h"

#include <QUrl>

namespace quorvane {

// Something the user asked the desktop to open that did not open: a web address the browser was
// not handed (no browser is set up, or the address is not a web address), or the desktop's
// calendar application. The message names what did not open, so that the user can open it some
// other way.
class DesktopOpenError : public Error {
public:
    enum class Kind {
        webAddressNotOpened,
        calendarApplicationNotStarted,
    };

    static DesktopOpenError webAddressNotOpened(QUrl address) { return {Kind::webAddressNotOpened, address}; }
    static DesktopOpenError calendarApplicationNotStarted() { return {Kind::calendarApplicationNotStarted, QUrl()}; }

    Kind kind() const { return m_kind; }
    QUrl address() const { return m_address; }

    QString message() const override;
    QString debugDescription() const override;

    bool operator==(const DesktopOpenError& other) const
    {
        return m_kind == other.m_kind && m_address == other.m_address;
    }

private:
    DesktopOpenError(Kind kind, QUrl address) : m_kind(kind), m_address(std::move(address)) {}

    Kind m_kind;
    QUrl m_address;
};

} // namespace quorvane
