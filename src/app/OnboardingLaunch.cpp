#include "app/OnboardingLaunch.h"

#include "app/AppModel.h"

#include <memory>

namespace quorvane {

namespace {

// Decides from the flag read just now, when everything has been read; answers whether it did.
bool decideIfStoredDataReads(AppModel& model, const OnboardingDecision& decide)
{
    const std::optional<bool> onboarded = model.onboardingCompletionOfReadStoredData();
    if (!onboarded)
        return false;
    // A finished setup is offered again only for a source known to be lost: not for accounts
    // that have not been read yet.
    if (*onboarded && !model.hasUsableCalendarSource() && !model.isUsableCalendarSourceKnown())
        return false;
    decide(!*onboarded || !model.hasUsableCalendarSource());
    return true;
}

} // namespace

QCoro::Task<void> launchModel(QPointer<AppModel> model, QPointer<QObject> windows, OnboardingDecision decide)
{
    co_await model->start();
    if (!model || !windows)
        co_return;
    decideOnboardingOnceStoredDataReads(*model, *windows, std::move(decide));
}

void decideOnboardingOnceStoredDataReads(AppModel& model, QObject& windows, OnboardingDecision decide)
{
    if (decideIfStoredDataReads(model, decide))
        return;
    // Decided once, the first time everything has been read; until then each try of the start
    // that meets the lock again leaves the question open.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&model, &AppModel::storedDataRead, &windows,
                                   [model = QPointer<AppModel>(&model), connection, decide] {
                                       if (!model)
                                           return;
                                       if (decideIfStoredDataReads(*model, decide))
                                           QObject::disconnect(*connection);
                                       else
                                           model->retryWhileStoredDataIsBusy();
                                   });
    model.retryWhileStoredDataIsBusy();
}

} // namespace quorvane
