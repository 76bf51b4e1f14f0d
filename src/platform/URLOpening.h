#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace quorvane {

// Hands a web address to the user's default browser.
class URLOpening {
public:
    virtual ~URLOpening() = default;

    // Whether a browser took the address, as the desktop's launcher reports it. Only http and
    // https addresses are ever handed over: the desktop dispatches any other scheme to whatever
    // program claims it.
    virtual QCoro::Task<bool> openURL(QUrl url) = 0;

protected:
    URLOpening() = default;
    URLOpening(const URLOpening&) = default;
    URLOpening& operator=(const URLOpening&) = default;
};

} // namespace quorvane
