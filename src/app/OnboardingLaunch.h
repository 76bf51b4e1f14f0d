#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include <qcoro/qcorotask.h>

namespace quorvane {

class AppModel;

// Whether the onboarding window is needed after the start: given true it is opened (or brought
// forward), given false nothing is opened.
using OnboardingDecision = std::function<void(bool onboardingNeeded)>;

// The launch task: starts the application model once, then decides whether the onboarding window
// is still needed: when the flag is not set or no calendar source is usable. It decides from the
// flag and the connected accounts as read, once: while another program holds the preferences
// locked, the decision waits until all of it has been read, however often the lock comes back
// meanwhile. `windows` is what the decision goes to; nothing is decided once it is gone.
QCoro::Task<void> launchModel(QPointer<AppModel> model, QPointer<QObject> windows, OnboardingDecision decide);

// The decision of the launch task once the start has run.
void decideOnboardingOnceStoredDataReads(AppModel& model, QObject& windows, OnboardingDecision decide);

} // namespace quorvane
