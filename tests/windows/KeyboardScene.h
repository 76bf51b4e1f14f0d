#pragma once

#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"
#include "windows/SettingsNavigation.h"

#include <QAbstractButton>
#include <QApplication>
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

// The control that the keyboard's widget stands for (a stepper for the field inside it).
inline bool holdsKeyboard(QWidget* control)
{
    QWidget* focused = QApplication::focusWidget();
    return control && focused && (focused == control || control->focusProxy() == focused);
}

// The widget that has the keyboard, for a test's message: its class, its text and its name.
inline QString whereTheKeyboardIs()
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return QStringLiteral("nothing");
    const auto* button = qobject_cast<QAbstractButton*>(focused);
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(focused->metaObject()->className()), button ? button->text() : QString(),
             focused->objectName());
}

} // namespace quorvane::testing
