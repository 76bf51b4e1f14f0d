#pragma once

#include "records/CalendarKinds.h"
#include "windows/CalendarSetupModel.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace quorvane {

// The onboarding's pages, in order; the first three are numbered steps.
enum class OnboardingStep { welcome, access, calendars, complete };

// The onboarding's state and its moves from page to page, without widgets. It keeps only what the
// pages need between draws (the page shown, the working calendar selection, a working flag and
// two presentation flags); saving the selection and the onboarding flag is the model's
// `completeOnboarding`. Main thread only.
class OnboardingController : public QObject {
    Q_OBJECT
public:
    OnboardingController(CalendarSetupModel& model, std::function<void()> onFinish, QObject* parent = nullptr);

    CalendarSetupModel& model() const { return *m_model; }
    OnboardingStep step() const { return m_step; }
    const QSet<QString>& selectedCalendarIdentifiers() const { return m_selectedCalendarIdentifiers; }
    bool hasPreparedCalendarSelection() const { return m_hasPreparedCalendarSelection; }
    bool isWorking() const { return m_isWorking; }
    bool showsEmptySelectionConfirmation() const { return m_showsEmptySelectionConfirmation; }
    bool showsDirectAccountSetup() const { return m_showsDirectAccountSetup; }
    // The calendars page shows no ticks yet: another program holds the saved selection locked.
    // The ticks cannot be changed meanwhile; they come from the selection once it is read.
    bool waitsForSavedSelection() const;
    // A move that depends on the onboarding flag (the first page, or where "Choose Calendars" and
    // "Resume" lead) waits for it: another program holds the preferences locked. The move is made
    // once the flag reads, when the model announces a change or the user presses again.
    bool waitsForOnboardingFlag() const { return m_awaitedFlagMove != FlagMove::none; }

    static QString stepTitle(OnboardingStep step);
    static std::optional<int> stepNumber(OnboardingStep step);
    static QString accessStatusMessage(CalendarAuthorizationState state);
    QSet<QString> visibleCalendarIdentifiers() const;

    // Which of the access page's buttons are offered.
    enum class AccessAction { allowAccess, openSettingsAndCheckAgain, resume, chooseCalendars };
    AccessAction accessAction() const;
    bool showsAccessBack() const;
    QString finishTitle() const;
    QString completeTitle() const;

    void continueFromWelcome();
    void backToWelcome();
    void allowCalendarAccess();
    void checkAccessAgain();
    void openPrivacySettings();
    void continueAfterAccess();
    void setShowsDirectAccountSetup(bool shows);
    void prepareCalendarSelection();
    void selectAllCalendars();
    void clearCalendarSelection();
    bool isCalendarSelected(const QString& identifier) const;
    void setCalendar(const QString& identifier, bool selected);
    void openCalendarApp();
    void refreshCalendars();
    void backToAccess();
    void finishSetup();
    // The confirmation for an empty selection closed; `confirmed` completes the setup.
    void finishEmptySelectionConfirmation(bool confirmed);
    void completeSetup();
    void finish();

    void authorizationStateChanged(CalendarAuthorizationState state);
    void usableCalendarSourceChanged(bool usable);

Q_SIGNALS:
    void changed();

private:
    enum class AccessCheck { request, reload };
    static QCoro::Task<void> runAccessCheck(QPointer<OnboardingController> self, QPointer<CalendarSetupModel> model,
                                            AccessCheck check);
    static QCoro::Task<void> runRefresh(QPointer<OnboardingController> self, QPointer<CalendarSetupModel> model);
    static QCoro::Task<void> runCompletion(QPointer<OnboardingController> self, QPointer<CalendarSetupModel> model,
                                           QSet<QString> selection);
    // The moves that wait for the onboarding flag.
    enum class FlagMove { none, firstStep, afterAccess };
    // The first page by the flag: access for a returning user, welcome otherwise.
    void decideFirstStep();
    void modelChanged();
    void advanceAfterAccessCheck();
    void setStep(OnboardingStep step);
    void setWorking(bool working);
    void resetToAccess();

    QPointer<CalendarSetupModel> m_model;
    std::function<void()> m_onFinish;
    OnboardingStep m_step = OnboardingStep::welcome;
    QSet<QString> m_selectedCalendarIdentifiers;
    bool m_hasPreparedCalendarSelection = false;
    bool m_isWorking = false;
    bool m_showsEmptySelectionConfirmation = false;
    bool m_showsDirectAccountSetup = false;
    FlagMove m_awaitedFlagMove = FlagMove::none;
};

} // namespace quorvane
