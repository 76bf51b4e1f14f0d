#pragma once

#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"
#include "windows/SettingsNavigation.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace quorvane::testing {

// One of the setup windows over fake models, for the tests of where the keyboard goes.
struct WindowScene {
    FakeCalendarSetupModel model;
    FakeSettingsWindowModel settings;
    FakeLaunchAtLogin launchAtLogin;
    SettingsNavigation navigation;
    std::unique_ptr<QWidget> window;
};

// The shown control of that name: one that a redraw replaced may linger, hidden, until deleted.
inline QWidget* shownNamed(QWidget* window, const QString& name)
{
    for (QWidget* widget : window->findChildren<QWidget*>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

} // namespace quorvane::testing
