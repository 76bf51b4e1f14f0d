#pragma once

#include "platform/URLOpening.h"

#include <QCoreApplication>
#include <QList>
#include <QUrl>

#include <functional>

namespace quorvane::testing {

// Records every address it is asked to open and answers as told; `browser`, when set, plays
// the browser that was handed the address (it runs after the answer, from the event loop).
// For a view that takes the opening as a function: the answer, at once.
inline QCoro::Task<bool> answerOpening(bool opened)
{
    co_return opened;
}

class FakeURLOpener final : public URLOpening {
public:
    bool answer = true;
    std::function<void(const QUrl&)> browser;

    QCoro::Task<bool> openURL(QUrl url) override
    {
        opened.append(url);
        if (answer && browser)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handler = browser, url] { handler(url); }, Qt::QueuedConnection);
        co_return answer;
    }

    QList<QUrl> opened;
};

} // namespace quorvane::testing
