#pragma once

#include "windows/BackgroundPresence.h"
#include "windows/SettingsSection.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;
class QTabBar;
class QVBoxLayout;

namespace quorvane {

class LaunchAtLoginControlling;
class SettingsNavigation;
class SettingsWindowModel;

// The settings window's content: the section picker over the page of the selected section, or
// the stored-data recovery page in place of every section while any store cannot be read. Each
// time it comes on screen it asks the model to refresh; while shown, it refreshes the
// launch-at-login state whenever the program becomes active.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Makes one page for the page area, given the model and the launch-at-login switch.
    using PageMaker = std::function<QWidget*(SettingsWindowModel&, LaunchAtLoginControlling&)>;

    SettingsView(SettingsWindowModel& model, LaunchAtLoginControlling& launchAtLogin, SettingsNavigation& navigation,
                 QWidget* parent = nullptr);

    // Replaces the maker of one page (the calendars page comes from elsewhere); the page is made
    // again the next time it shows.
    void setPageMaker(SettingsPage page, PageMaker maker);

    // Where no tray shows the program's icon, the window offers to quit the program.
    void setBackgroundPresence(BackgroundPresence presence);

    SettingsPage shownPage() const { return m_shownPage; }
    QWidget* pageWidget() const { return m_page; }
    QTabBar* sectionPicker() const { return m_picker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    // Ctrl+Tab and Ctrl+PageDown show the next section, Ctrl+Shift+Tab and Ctrl+PageUp the
    // previous one, from anywhere in the window, going round at either end as the desktop's
    // tabbed windows do.
    void addSectionKeys();
    void showNeighbourSection(int step);
    QWidget* makePage(SettingsPage page);
    // Offers "Quit Quorvane" while no tray shows the icon: in the page's own bottom bar where it
    // has one, else in the window's.
    void placeQuit();
    // The tab bar of the sections, one tab with its symbol for each.
    QTabBar* makeSectionPicker();
    QPushButton* quitButton(QWidget* parent);

    SettingsWindowModel& m_model;
    LaunchAtLoginControlling& m_launchAtLogin;
    SettingsNavigation& m_navigation;
    QTabBar* m_picker = nullptr;
    QVBoxLayout* m_pageArea = nullptr;
    QWidget* m_quitBar = nullptr;
    QPointer<QPushButton> m_pageQuit;
    BackgroundPresence m_presence;
    QPointer<QWidget> m_page;
    SettingsPage m_shownPage = SettingsPage::general;
    std::function<QWidget*(SettingsWindowModel&, LaunchAtLoginControlling&)> m_calendarsPage;
};

} // namespace quorvane
