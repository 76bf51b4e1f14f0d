#pragma once

#include "windows/WindowStyle.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStyle>

#include <functional>

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QTabBar;
class QWidget;

namespace quorvane::SetupWidgets {

// One of the windows' own symbols (windows/symbols/<name>.svg), drawn in one colour at any size;
// a disabled control draws it faded.
QIcon symbol(const QString& name, const QColor& colour);
// A picture in a row of pictures (the settings window's section tabs): its freedesktop icon name
// and the windows' own symbol of the same meaning.
struct RowSymbol {
    QString themeName;
    QString bundled;
};
// One style for a whole row: the desktop theme's symbolic icons (each name with "-symbolic"),
// drawn in `colour` as the theme means them to be, where the theme has every one of them; else
// the windows' own symbols for all of them. A theme's full-colour icons are never mixed in.
QList<QIcon> symbolRow(const QList<RowSymbol>& symbols, const QColor& colour);
// The colour of symbols that carry no colour of their own: the window text of `widget`'s palette.
QColor symbolColor(const QWidget* widget);
// Whether `widget` shows a dark palette (light text on a dark window).
bool isDark(const QWidget* widget);
// Green for "connected" and orange for "needs attention", each light enough on a dark window and
// dark enough on a light one.
QColor positiveColor(const QWidget* widget);
QColor cautionColor(const QWidget* widget);
// The product's clock with its exclamation badge, in the setup palette's coral and accent,
// `size` pixels square; hidden from assistive technology.
QWidget* clockSymbol(int size, QWidget* parent);
// A small icon label, hidden from assistive technology (the text beside it says it all).
QLabel* iconLabel(const QIcon& icon, int size, QWidget* parent);
// A small icon and a semibold title beside it: the head of a card or a banner.
QHBoxLayout* titleRow(const QString& title, const QIcon& symbol, QWidget* parent);
// The heading of a group of calendars: its source's title, small and dimmed, as plain text.
QLabel* groupHeading(const QString& title, QWidget* parent);
// A calendar's checkbox. Its title is shown as it stands: an ampersand in it is not taken for a
// keyboard-shortcut mark.
QCheckBox* calendarToggle(const QString& title, QWidget* parent);
// Draws `checkBox`'s box with an outline that stands out from the field colour and, when ticked,
// the selection colour with a check in it: unticked boxes stay visible in dark themes, whose
// styles outline them in a shade of the dark window itself.
void makeIndicatorReadable(QCheckBox* checkBox);
// Marks `tabs`' selected tab with a bar in the selection colour that stands out from the window.
void makeSelectionReadable(QTabBar* tabs);
// A rounded panel on a faint fill, holding the given layout.
QFrame* card(QLayout* content, QWidget* parent, int radius = 9);
// What a page shows in place of a stored choice while another program holds the preferences
// locked.
QString waitingForSavedChoiceText();
// The model's error line: the triangle and the text, in red, selectable.
QWidget* errorRow(const QString& text, QWidget* parent);
// Gives `box` the desktop theme's picture for its kind of message, or none where the theme has
// none: the toolkit's own pictures are dated bitmaps, unlike every other picture in the windows.
void setThemeSymbol(QMessageBox* box, QMessageBox::Icon symbol);
// A message box over `owner` that asks `title` in bold inside the box, with `message` below it, as
// the desktop's own confirmations do (a window manager may show no title bar on a box attached to
// its window), at a width that reads as a few lines rather than a narrow column; with the theme's
// picture for `symbol`. Both texts are plain text. The caller adds the buttons and opens it.
QMessageBox* confirmationBox(QMessageBox::Icon symbol, const QString& title, const QString& message, QWidget* owner);
// Adds the answers to a confirmation: "Cancel" and the confirming button of the given role, and
// returns the latter. "Cancel" has the keyboard and answers Return and Escape, whatever order the
// style puts the buttons in; the confirming button takes a click, or Tab and then Return or Space.
QPushButton* addAnswers(QMessageBox* box, const QString& confirmTitle, QMessageBox::ButtonRole confirmRole);
// Opens a question over `owner`'s window with "Cancel" and one confirming button of the given
// role, deleted once answered; `answered` learns whether the confirming button was chosen, and
// is not called once `owner` is gone.
void openConfirmation(QMessageBox::Icon symbol, const QString& title, const QString& text, const QString& confirmTitle,
                      QMessageBox::ButtonRole confirmRole, QWidget* owner,
                      std::function<void(bool confirmed)> answered);
// A button drawn as the page's main action; `DesktopKeys` gives it the Return key.
void makeDefault(QPushButton* button);
// A link: its title in the link colour, underlined, opened by a click, Return or Space. It is one
// Tab stop, shown by the window's focus ring like any other control.
QPushButton* linkButton(const QString& title, QWidget* parent);
// Removes every item of a layout and deletes its widgets.
void clear(QLayout* layout);

} // namespace quorvane::SetupWidgets
