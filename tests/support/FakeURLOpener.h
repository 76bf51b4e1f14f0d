#pragma once

#include "platform/URLOpening.h"

#include <QCoreApplication>
#include <QList>
#include <QUrl>

#include <functional>

namespace quorvane::testing {

// Records every address it is asked to open and answers as told; `browser`, when set, plays
// the browser that was handed the address (it runs after the answer, from the event loop).
class FakeURLOpener final : public URLOpening {
public:
    bool answer = true;
    std::function<void(const QUrl&)> browser;

    bool openURL(const QUrl& url) override
    {
        opened.append(url);
        if (answer && browser)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handler = browser, url] { handler(url); }, Qt::QueuedConnection);
        return answer;
    }

    QList<QUrl> opened;
};

} // namespace quorvane::testing
