#pragma once

#include <QUrl>

namespace quorvane {

// Hands a web address to the user's default browser.
class URLOpening {
public:
    virtual ~URLOpening() = default;

    // Whether the address was handed to a browser. Only http and https addresses are ever
    // handed over: the desktop dispatches any other scheme to whatever program claims it.
    virtual bool openURL(const QUrl& url) = 0;

protected:
    URLOpening() = default;
    URLOpening(const URLOpening&) = default;
    URLOpening& operator=(const URLOpening&) = default;
};

} // namespace quorvane
