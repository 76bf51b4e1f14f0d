#pragma once

#include "windows/BackgroundPresence.h"
#include "windows/OnboardingController.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QCheckBox;
class QShowEvent;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

class CalendarSetupModel;

// The onboarding window's content: the header with the step, then the page of the current step
// (welcome, calendar access, calendar choice, done), the sheet for a direct calendar account
// and the confirmation before finishing without calendars.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(CalendarSetupModel& model, std::function<void()> onFinish, QWidget* parent = nullptr);

    OnboardingController& controller() const { return *m_controller; }
    // The open direct-account sheet, if any.
    QDialog* directAccountSheet() const { return m_sheet; }
    // Where no tray shows the program's icon, the last page says how to find the program again
    // and the header offers to quit it.
    void setBackgroundPresence(BackgroundPresence presence);

protected:
    // The window opens with the keyboard on the page's main button.
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    QString structureKey() const;
    void rebuildPage();
    void updateStates();
    QWidget* header();
    // Says that the next page waits for the onboarding flag another program holds locked.
    QLabel* flagWaitingNote(QWidget* page);
    QWidget* welcomePage();
    QWidget* accessPage();
    QWidget* accessPoints(QWidget* page);
    QBoxLayout* accessButtons(QWidget* page);
    QWidget* calendarsPage();
    QWidget* selectionBar(QWidget* page);
    QWidget* calendarList(const QList<CalendarGroup>& groups, QWidget* page);
    QWidget* noCalendars(QWidget* page);
    QWidget* completePage();
    QWidget* featureRow(const QString& symbol, const QString& title, const QString& detail, QWidget* parent);
    QPushButton* button(const QString& text, QWidget* parent, void (OnboardingController::*operation)(),
                        bool prominent = false, bool disabledWhileWorking = false);
    void presentDialogs();
    void focusMainButton();

    OnboardingController* m_controller;
    QLabel* m_subtitle = nullptr;
    QLabel* m_stepCounter = nullptr;
    QPushButton* m_quit = nullptr;
    BackgroundPresence m_presence;
    QVBoxLayout* m_pageArea = nullptr;
    QString m_structure;
    QList<QPointer<QPushButton>> m_workingButtons;
    QPointer<QPushButton> m_defaultButton;
    QHash<QString, QPointer<QCheckBox>> m_toggles;
    QPointer<QLabel> m_selectionCount;
    // "Select All" and "Clear", which change nothing while the saved selection is not read.
    QList<QPointer<QPushButton>> m_selectionLinks;
    QPointer<QDialog> m_sheet;
    bool m_confirming = false;
};

} // namespace quorvane
