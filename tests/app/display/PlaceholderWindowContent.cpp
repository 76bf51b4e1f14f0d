/*
 * Builds three simple pages (onboarding, settings and About), each a new parentless widget laid
 * out by page() with a heading and word-wrapped paragraphs. The onboarding page's only button
 * calls the callback it was given. The settings page keeps a tab bar and a start-at-login checkbox
 * in step with two shared objects: the SettingsNavigation passed in and the
 * LaunchAtLoginController held by reference. User actions are written to those objects, and their
 * change signals come back through lambdas that redraw the page under a QSignalBlocker, so a
 * redraw does not send the change out again. Every connection uses the page widget as its context,
 * so it is dropped when the page is destroyed.
 */
#include "app/display/PlaceholderWindowContent.h"

#include "app/LaunchAtLoginController.h"
#include "windows/SettingsNavigation.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// A free function has no QObject::tr, so translations are looked up under the fixed context
// "PlaceholderWindowContent".
QString tr(const char* text)
{
    return QCoreApplication::translate("PlaceholderWindowContent", text);
}

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    // Scales the label's inherited size by 1.6, so a 10 pt font becomes 16 pt bold.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* paragraph(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Returns the page and also hands back its layout through the reference, so callers start from a
// null pointer that this fills. The page has no parent, so it belongs to whoever installs it.
QWidget* page(QVBoxLayout*& layout)
{
    auto* widget = new QWidget;
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(32, 28, 32, 24);
    layout->setSpacing(14);
    return widget;
}

} // namespace

QWidget* PlaceholderWindowContent::makeOnboarding(std::function<void()> onFinish)
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = page(layout);
    layout->addWidget(heading(tr("Welcome to Quorvane"), widget));
    layout->addWidget(paragraph(tr("Quorvane covers your screen shortly before each meeting, so that you never miss "
                                   "its start. It reads the calendars of your desktop and, if you connect them, your "
                                   "Google and Outlook calendars."),
                                widget));
    layout->addWidget(paragraph(tr("Calendar setup is not available in this version yet."), widget));
    layout->addStretch(1);
    auto* buttons = new QDialogButtonBox(widget);
    QPushButton* close = buttons->addButton(tr("Close"), QDialogButtonBox::AcceptRole);
    // onFinish is captured by value and checked at click time, so an empty function makes the
    // button do nothing.
    QObject::connect(close, &QPushButton::clicked, widget, [onFinish] {
        if (onFinish)
            onFinish();
    });
    layout->addWidget(buttons);
    return widget;
}

QWidget* PlaceholderWindowContent::makeSettings(SettingsNavigation& navigation)
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = page(layout);
    auto* sections = new QTabBar(widget);
    sections->addTab(tr("General"));
    sections->addTab(tr("Calendars"));
    sections->addTab(tr("Exclusions"));
    sections->setExpanding(false);
    sections->setDrawBase(false);
    layout->addWidget(sections, 0, Qt::AlignHCenter);

    auto* launchAtLogin = new QCheckBox(tr("Start Quorvane when you log in"), widget);
    // Starts empty and hidden only once showLoginState runs; its text comes from the controller's
    // error message.
    auto* loginError = paragraph(QString(), widget);
    loginError->setStyleSheet(QStringLiteral("color: #b3261e;"));
    auto* otherPage = paragraph(tr("This page is not available in this version yet."), widget);
    layout->addWidget(launchAtLogin);
    layout->addWidget(loginError);
    layout->addWidget(otherPage);
    layout->addStretch(1);

    LaunchAtLoginController* controller = &m_launchAtLogin;
    const auto showLoginState = [controller, launchAtLogin, loginError] {
        // Without the blocker, setChecked would emit toggled and call controller->setEnabled with
        // the value just read, writing the controller's own state back to it.
        const QSignalBlocker blocker(launchAtLogin);
        launchAtLogin->setChecked(controller->isEnabled());
        // The checkbox is greyed out only in the unavailable state; every other state leaves it
        // clickable.
        launchAtLogin->setEnabled(controller->state() != LaunchAtLoginController::State::unavailable);
        loginError->setText(controller->errorMessage().value_or(QString()));
        loginError->setVisible(controller->errorMessage().has_value());
    };
    QObject::connect(launchAtLogin, &QCheckBox::toggled, widget, [controller](bool on) { controller->setEnabled(on); });
    QObject::connect(controller, &LaunchAtLoginController::stateChanged, widget, showLoginState);
    QObject::connect(controller, &LaunchAtLoginController::errorMessageChanged, widget, showLoginState);

    SettingsNavigation* selection = &navigation;
    // The tab index is the SettingsSection value cast to int, so the tabs added above must stay in
    // the enum's order.
    const auto showSection = [selection, sections, launchAtLogin, loginError, otherPage, showLoginState] {
        const int index = static_cast<int>(selection->selectedSection());
        // Blocks currentChanged so that moving the tab to match the navigation does not call
        // setSelectedSection again.
        const QSignalBlocker blocker(sections);
        sections->setCurrentIndex(index);
        const bool general = selection->selectedSection() == SettingsSection::general;
        launchAtLogin->setVisible(general);
        otherPage->setVisible(!general);
        showLoginState();
        // Must come after showLoginState, which shows the error whenever a message exists; this
        // then hides it on tabs other than General and when the text is empty.
        loginError->setVisible(general && !loginError->text().isEmpty());
    };
    QObject::connect(sections, &QTabBar::currentChanged, widget,
                     [selection](int index) { selection->setSelectedSection(static_cast<SettingsSection>(index)); });
    QObject::connect(selection, &SettingsNavigation::selectedSectionChanged, widget, showSection);
    // Brings the page up to date with the current section and login state once, before any signal
    // has fired.
    showSection();
    return widget;
}

QWidget* PlaceholderWindowContent::makeAbout()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = page(layout);
    layout->addWidget(heading(tr("Quorvane"), widget), 0, Qt::AlignHCenter);
    // The version line is added only when the application has a version set; otherwise the heading
    // is followed directly by the description.
    if (!QCoreApplication::applicationVersion().isEmpty()) {
        auto* version = paragraph(tr("Version %1").arg(QCoreApplication::applicationVersion()), widget);
        version->setAlignment(Qt::AlignHCenter);
        layout->addWidget(version);
    }
    auto* description =
        paragraph(tr("A meeting reminder that covers your screen shortly before each meeting."), widget);
    description->setAlignment(Qt::AlignHCenter);
    layout->addWidget(description);
    layout->addStretch(1);
    return widget;
}

} // namespace quorvane
