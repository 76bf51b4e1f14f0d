#pragma once

#include "AlertFixtures.h"

#include "alert/FullScreenMeetingAlertView.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <memory>

namespace quorvane::testing {

// The alert's view on its own, at a screen's size, recording the actions it hands back; its
// clock stands still at `now` until a test moves it.
struct ViewHarness {
    Date now{700'000'000.0};
    QList<FullScreenAlertAction> actions;
    std::unique_ptr<FullScreenMeetingAlertView> view;

    explicit ViewHarness(QList<MeetingOccurrence> meetings, QSize size = QSize(1440, 900))
    {
        view = std::make_unique<FullScreenMeetingAlertView>(
            std::move(meetings), [this](const FullScreenAlertAction& action) { actions.append(action); },
            [this] { return now; }, [] { return AlertAccessibilitySettings{}; });
        view->resize(size);
        view->show();
    }
    void pressReturn() const
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &press);
    }
};

} // namespace quorvane::testing
