#include "KeyboardScene.h"
#include "records/PersistenceStoreError.h"
#include "support/RunTask.h"
#include "windows/CalendarSettings.h"
#include "windows/GeneralSettings.h"
#include "windows/WindowStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvane;
using namespace quorvane::testing;

// A change of a settings control that the model refuses (another program holds the preferences
// file, the disk is full, the autostart folder cannot be written) says why on the page where it
// was made, in the windows' red error style, while the control shows the stored value again. The
// line goes once a later change of that page is saved, or once the file answers again.
namespace {

using Scene = WindowScene;

// What the model says of a refusal.
const QString tryAgain = PersistenceStoreError::storageBusy().message();
const QString diskFull =
    QStringLiteral("The disk that holds the preferences file is full, so this change was not saved.");
const QString permissionDenied = QStringLiteral("Could not write the autostart entry: Permission denied");

struct RefusedChange {
    const char* name;
    std::function<QWidget*(Scene&)> page;
    // Refuses the changes that follow with `reason`, or lets them be saved (nothing).
    std::function<void(Scene&, std::optional<QString> reason)> refuse;
    // The user's change, through the page's control.
    std::function<void(QWidget& page)> change;
    // The control shows what was stored before the change.
    std::function<bool(QWidget& page)> showsStored;
    QString reason;
    // The preferences file answers again, by itself; none where the change does not go to it.
    std::function<void(Scene&)> fileAnswers;
};

QWidget* generalPage(Scene& scene)
{
    scene.settings.stored.setAlertLeadTime(300);
    return new GeneralSettings(scene.settings, scene.launchAtLogin);
}

void refuseSettings(Scene& scene, std::optional<QString> reason)
{
    scene.settings.refusal = std::move(reason);
}

QWidget* calendarsPage(Scene& scene)
{
    scene.model.state = CalendarAuthorizationState::fullAccess;
    scene.model.usable = true;
    scene.model.groups = {
        calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal"), QStringLiteral("work")})};
    return new CalendarSettings(scene.model);
}

QCheckBox* workCalendar(QWidget& page)
{
    // The page draws its calendars anew when its error line comes or goes.
    return qobject_cast<QCheckBox*>(shownNamed(&page, QStringLiteral("calendar:work")));
}

// The shown line that says `text`, in red.
QLabel* shownLine(QWidget& page, const QString& text)
{
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text)
            return label;
    }
    return nullptr;
}

QList<RefusedChange> refusedChanges()
{
    const auto picker = [](QWidget& page) { return page.findChild<QComboBox*>(); };
    return {
        {.name = "General: the lead time raised while another program holds the file",
         .page = generalPage,
         .refuse = refuseSettings,
         .change = [](QWidget& page) { page.findChild<QSpinBox*>()->stepUp(); },
         .showsStored = [](QWidget& page) { return page.findChild<QSpinBox*>()->value() == 5; },
         .reason = tryAgain,
         .fileAnswers = [](Scene& scene) { scene.settings.fileAnswers(); }},
        {.name = "General: the lead time lowered on a full disk",
         .page = generalPage,
         .refuse = refuseSettings,
         .change = [](QWidget& page) { page.findChild<QSpinBox*>()->stepDown(); },
         .showsStored = [](QWidget& page) { return page.findChild<QSpinBox*>()->value() == 5; },
         .reason = diskFull,
         .fileAnswers = [](Scene& scene) { scene.settings.fileAnswers(); }},
        {.name = "General: the eligible events chosen while another program holds the file",
         .page = generalPage,
         .refuse = refuseSettings,
         .change =
             [picker](QWidget& page) {
                 picker(page)->setCurrentIndex(1);
                 Q_EMIT picker(page)->activated(1);
             },
         .showsStored = [picker](QWidget& page) { return picker(page)->currentIndex() == 0; },
         .reason = tryAgain,
         .fileAnswers = [](Scene& scene) { scene.settings.fileAnswers(); }},
        {.name = "General: launch at login, whose autostart entry cannot be written",
         .page = generalPage,
         .refuse = [](Scene& scene, std::optional<QString> reason) { scene.launchAtLogin.failure = std::move(reason); },
         .change = [](QWidget& page) { page.findChild<QCheckBox*>()->click(); },
         .showsStored = [](QWidget& page) { return !page.findChild<QCheckBox*>()->isChecked(); },
         .reason = permissionDenied},
        {.name = "Calendars: a calendar's tick while another program holds the file",
         .page = calendarsPage,
         .refuse = [](Scene& scene,
                      std::optional<QString> reason) { scene.model.settingsRefusal = reason.value_or(QString()); },
         .change = [](QWidget& page) { workCalendar(page)->click(); },
         .showsStored = [](QWidget& page) { return workCalendar(page) && workCalendar(page)->isChecked(); },
         .reason = tryAgain,
         .fileAnswers =
             [](Scene& scene) {
                 scene.model.error.reset();
                 Q_EMIT scene.model.changed();
             }},
    };
}

enum class Then { laterChangeSaved, fileAnswers };

void runCase(const RefusedChange& c, Then then)
{
    Scene scene;
    scene.window.reset(c.page(scene));
    QWidget& page = *scene.window;
    page.resize(720, 640);
    page.show();
    drainEvents();

    c.refuse(scene, c.reason);
    c.change(page);
    drainEvents();
    QLabel* line = shownLine(page, c.reason);
    ASSERT_NE(line, nullptr) << "the page does not say why the change was not saved";
    EXPECT_EQ(line->palette().color(QPalette::WindowText), WindowStyle::errorColor());
    EXPECT_TRUE(c.showsStored(page)) << "the control does not show the stored value again";

    if (then == Then::fileAnswers) {
        c.fileAnswers(scene);
        drainEvents();
    } else {
        c.refuse(scene, std::nullopt);
        c.change(page);
        drainEvents();
        EXPECT_FALSE(c.showsStored(page)) << "the later change does not show";
    }
    EXPECT_EQ(shownLine(page, c.reason), nullptr) << "the line stays";
}

} // namespace

TEST(RefusedChanges, SayWhyOnTheirPageUntilALaterChangeIsSavedOrTheFileAnswers)
{
    for (const RefusedChange& c : refusedChanges()) {
        for (const Then then : {Then::laterChangeSaved, Then::fileAnswers}) {
            if (then == Then::fileAnswers && !c.fileAnswers)
                continue;
            SCOPED_TRACE(std::string(c.name)
                         + (then == Then::fileAnswers ? ", then the file answers" : ", then a later change is saved"));
            runCase(c, then);
        }
    }
}

// Once what refused the change has lasted, the model's line tells that trouble instead; the page
// still says why its own change was not saved, until the trouble ends.
TEST(RefusedChanges, ARefusalOnTheGeneralPageStaysWhileTheModelTellsTheTroubleThatLasts)
{
    Scene scene;
    scene.window.reset(generalPage(scene));
    QWidget& page = *scene.window;
    page.resize(720, 640);
    page.show();
    drainEvents();
    refuseSettings(scene, tryAgain);
    page.findChild<QSpinBox*>()->stepUp();
    drainEvents();
    ASSERT_NE(shownLine(page, tryAgain), nullptr);

    scene.settings.setError(QStringLiteral("Another program is holding the preferences file, so changes wait to be "
                                           "saved. Quorvane keeps trying; alerts go on meanwhile."));
    drainEvents();
    EXPECT_NE(shownLine(page, tryAgain), nullptr) << "the refusal went while its trouble lasts";

    scene.settings.fileAnswers();
    drainEvents();
    EXPECT_EQ(shownLine(page, tryAgain), nullptr);
}
