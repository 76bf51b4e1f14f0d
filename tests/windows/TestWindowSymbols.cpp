#include "FakeCalendarSetupModel.h"
#include "FakeSettingsWindowModel.h"
#include "windows/CalendarSettings.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsNavigation.h"
#include "windows/SettingsView.h"
#include "windows/SetupWidgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QTabBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::testing;
using State = CalendarAuthorizationState;

namespace {

// The pictures the style offers as stand-ins for missing theme icons: a floppy disk, a folder,
// a network drive, a large tick and so on, none of which says what the windows mean.
bool isStandIn(const QPixmap& shown)
{
    const QStyle::StandardPixmap standIns[] = {
        QStyle::SP_DialogSaveButton,       QStyle::SP_DirHomeIcon,
        QStyle::SP_DriveNetIcon,           QStyle::SP_DialogApplyButton,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogContentsView,
        QStyle::SP_FileDialogInfoView,     QStyle::SP_MessageBoxWarning,
        QStyle::SP_MessageBoxCritical,     QStyle::SP_MessageBoxInformation,
        QStyle::SP_DialogYesButton,        QStyle::SP_BrowserReload,
        QStyle::SP_TitleBarCloseButton,
    };
    const QImage image = shown.toImage().convertToFormat(QImage::Format_ARGB32);
    for (const QStyle::StandardPixmap standIn : standIns) {
        const QImage candidate = QApplication::style()
                                     ->standardIcon(standIn)
                                     .pixmap(shown.size())
                                     .toImage()
                                     .convertToFormat(QImage::Format_ARGB32);
        if (candidate == image)
            return true;
    }
    return false;
}

void expectNoStandIns(QWidget& window, const char* where)
{
    int pictures = 0;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->pixmap().isNull() || !label->isVisibleTo(&window))
            continue;
        ++pictures;
        EXPECT_FALSE(isStandIn(label->pixmap())) << where << ": a " << label->width() << " px picture";
    }
    EXPECT_GT(pictures, 0) << where;
}

} // namespace

// Every symbol the windows draw themselves is bundled and draws something.
TEST(WindowSymbols, EveryBundledSymbolDraws)
{
    const char* names[] = {"arrow-circlepath",
                           "bell",
                           "bell-slash",
                           "calendar",
                           "calendar-circle",
                           "calendar-exclamation",
                           "calendar-plus",
                           "checkmark-circle",
                           "checkmark-circle-fill",
                           "envelope-circle",
                           "exclamationmark-circle-fill",
                           "exclamationmark-triangle-fill",
                           "externaldrive-exclamation",
                           "eye",
                           "g-circle",
                           "gearshape",
                           "lock-shield",
                           "person-plus",
                           "xmark-circle"};
    for (const char* name : names) {
        const QImage image = SetupWidgets::symbol(QString::fromLatin1(name), Qt::red).pixmap(24, 24).toImage();
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                covered += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        EXPECT_GT(covered, 20) << name;
    }
}

// Where the icon theme has no picture, the windows show their own symbols, never the style's
// stand-ins.
TEST(WindowSymbols, NoWindowShowsTheStylesStandInPictures)
{
    FakeCalendarSetupModel model;
    model.error = QStringLiteral("The desktop calendar service could not be reached.");
    model.groups = {calendarGroup(QStringLiteral("local"), QString(), {QStringLiteral("personal")})};
    {
        OnboardingView welcome(model, [] {});
        expectNoStandIns(welcome, "welcome page");
        OnboardingView access(model, [] {});
        access.controller().continueFromWelcome();
        QCoreApplication::processEvents();
        expectNoStandIns(access, "access page");
    }
    model.state = State::fullAccess;
    model.onboardingComplete = true;
    OnboardingView complete(model, [] {});
    complete.controller().continueFromWelcome();
    complete.controller().completeSetup();
    QCoreApplication::processEvents();
    expectNoStandIns(complete, "complete page");

    model.groups.clear();
    model.accounts = {RemoteCalendarAccountMetadata(QUuid::createUuid(), RemoteCalendarProviderKind::microsoft,
                                                    QStringLiteral("id"), std::nullopt, std::nullopt,
                                                    QStringLiteral("ann@contoso.example"), std::nullopt, Date())};
    CalendarSettings settings(model);
    expectNoStandIns(settings, "calendars settings");
}

namespace {

// Icon themes of its own for the time it lives, each holding the named icons as solid squares
// in a theme's dark grey, so that a picture from a theme tells itself from the windows' symbols.
class IconThemes {
public:
    IconThemes() : m_paths(QIcon::themeSearchPaths()), m_theme(QIcon::themeName())
    {
        QIcon::setThemeSearchPaths({m_folder.path()});
    }
    ~IconThemes()
    {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setThemeName(m_theme);
    }
    IconThemes(const IconThemes&) = delete;
    IconThemes& operator=(const IconThemes&) = delete;

    void use(const QString& theme, const QStringList& icons)
    {
        QDir folder(m_folder.path());
        folder.mkpath(theme + QStringLiteral("/scalable"));
        writeFile(folder.filePath(theme + QStringLiteral("/index.theme")),
                  "[Icon Theme]\nName=" + theme.toUtf8()
                      + "\nDirectories=scalable\n\n[scalable]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        for (const QString& icon : icons)
            writeFile(folder.filePath(theme + QStringLiteral("/scalable/") + icon + QStringLiteral(".svg")),
                      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                      "<rect width='16' height='16' fill='#2e3436'/></svg>");
        QIcon::setThemeName(theme);
    }

private:
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_folder;
    QStringList m_paths;
    QString m_theme;
};

// What a picture is: a theme's square (its corner covered), or a symbol of the windows' own
// (round or open shapes, its corner clear); and the colour it is drawn in.
struct Picture {
    bool fromTheme;
    QColor colour;
};

Picture pictureOf(const QIcon& icon)
{
    const QImage image = icon.pixmap(24, 24).toImage();
    QColor colour;
    for (int y = 0; y < image.height() && !colour.isValid(); ++y)
        for (int x = 0; x < image.width() && !colour.isValid(); ++x)
            if (image.pixelColor(x, y).alpha() == 255)
                colour = image.pixelColor(x, y);
    return {image.pixelColor(1, 1).alpha() > 200, colour};
}

} // namespace

// A row of pictures never mixes styles: the theme's symbolic icons where it has every one, drawn
// in the window's text colour rather than the theme's stored grey; else the windows' own symbols
// for the whole row, also where the theme has full-colour icons of those names.
TEST(WindowSymbols, EachRowOfPicturesKeepsOneStyle)
{
    IconThemes themes;
    const QList<SetupWidgets::RowSymbol> row = {
        {QStringLiteral("preferences-system"), QStringLiteral("gearshape")},
        {QStringLiteral("x-office-calendar"), QStringLiteral("calendar")},
        {QStringLiteral("notifications-disabled"), QStringLiteral("bell-slash")}};
    struct Case {
        QString theme;
        QStringList icons;
        bool fromTheme;
    };
    const Case cases[] = {
        {QStringLiteral("every-symbolic"),
         {QStringLiteral("preferences-system-symbolic"), QStringLiteral("x-office-calendar-symbolic"),
          QStringLiteral("notifications-disabled-symbolic")},
         true},
        // A full-colour wrench and calendar, and no bell at all.
        {QStringLiteral("colour-and-gaps"),
         {QStringLiteral("preferences-system"), QStringLiteral("x-office-calendar")},
         false},
        // Two symbolic icons of three; the third name only in full colour.
        {QStringLiteral("symbolic-gaps"),
         {QStringLiteral("preferences-system-symbolic"), QStringLiteral("x-office-calendar-symbolic"),
          QStringLiteral("notifications-disabled")},
         false},
        // Only names that a shorter name would stand in for.
        {QStringLiteral("shorter-names"),
         {QStringLiteral("preferences-symbolic"), QStringLiteral("x-office-symbolic"),
          QStringLiteral("notifications-symbolic")},
         false},
    };
    const QColor ink(0xee, 0xee, 0xec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme.toStdString());
        themes.use(c.theme, c.icons);
        const QList<QIcon> icons = SetupWidgets::symbolRow(row, ink);
        ASSERT_EQ(icons.size(), row.size());
        for (const QIcon& icon : icons) {
            const Picture picture = pictureOf(icon);
            EXPECT_EQ(picture.fromTheme, c.fromTheme);
            EXPECT_EQ(picture.colour, ink);
        }

        // The settings window's section tabs are such a row.
        FakeSettingsWindowModel model;
        FakeLaunchAtLogin launchAtLogin;
        SettingsNavigation navigation{SettingsSection::general};
        SettingsView view(model, launchAtLogin, navigation);
        for (int tab = 0; tab < view.sectionPicker()->count(); ++tab)
            EXPECT_EQ(pictureOf(view.sectionPicker()->tabIcon(tab)).fromTheme, c.fromTheme) << "tab " << tab;
    }
}

// A confirmation shows the icon theme's picture for a question or a warning, as the other
// windows take theirs from the theme, or none: never the toolkit's own dated bitmaps.
TEST(WindowSymbols, AConfirmationTakesItsPictureFromTheThemeOrShowsNone)
{
    IconThemes themes;
    struct Case {
        QString theme;
        QStringList icons;
        bool fromTheme;
    };
    const Case cases[] = {
        {QStringLiteral("with-dialog-icons"),
         {QStringLiteral("dialog-question"), QStringLiteral("dialog-warning")},
         true},
        {QStringLiteral("without-dialog-icons"), {QStringLiteral("x-office-calendar")}, false},
    };
    for (const Case& c : cases) {
        themes.use(c.theme, c.icons);
        for (const QMessageBox::Icon kind : {QMessageBox::Question, QMessageBox::Warning}) {
            SCOPED_TRACE(c.theme.toStdString() + (kind == QMessageBox::Question ? " question" : " warning"));
            QWidget owner;
            SetupWidgets::openConfirmation(kind, QStringLiteral("Finish without monitored calendars?"),
                                           QStringLiteral("No meetings will trigger an alert."),
                                           QStringLiteral("Finish Without Calendars"), QMessageBox::AcceptRole, &owner,
                                           [](bool) {});
            auto* box = owner.findChild<QMessageBox*>();
            ASSERT_NE(box, nullptr);
            if (c.fromTheme) {
                ASSERT_FALSE(box->iconPixmap().isNull());
                EXPECT_TRUE(pictureOf(QIcon(box->iconPixmap())).fromTheme);
            } else {
                EXPECT_TRUE(box->iconPixmap().isNull());
            }
        }
    }
}
