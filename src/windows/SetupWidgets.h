#pragma once

#include "windows/WindowStyle.h"

#include <QIcon>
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
class QWidget;

namespace quorvane::SetupWidgets {

// An icon of the desktop's theme by its freedesktop name, else the style's own stand-in.
QIcon icon(const QString& themeName, QStyle::StandardPixmap fallback);
// A small icon label, hidden from assistive technology (the text beside it says it all).
QLabel* iconLabel(const QIcon& icon, int size, QWidget* parent);
// A small icon and a semibold title beside it: the head of a card or a banner.
QHBoxLayout* titleRow(const QString& title, const QIcon& symbol, QWidget* parent);
// The heading of a group of calendars: its source's title, small and dimmed, as plain text.
QLabel* groupHeading(const QString& title, QWidget* parent);
// A calendar's checkbox. Its title is shown as it stands: an ampersand in it is not taken for a
// keyboard-shortcut mark.
QCheckBox* calendarToggle(const QString& title, QWidget* parent);
// A rounded panel on a faint fill, holding the given layout.
QFrame* card(QLayout* content, QWidget* parent, int radius = 9);
// The model's error line: the triangle and the text, in red, selectable.
QWidget* errorRow(const QString& text, QWidget* parent);
// Opens a question over `owner`'s window with "Cancel" and one confirming button of the given
// role, deleted once answered; `answered` learns whether the confirming button was chosen, and
// is not called once `owner` is gone.
void openConfirmation(QMessageBox::Icon symbol, const QString& title, const QString& text, const QString& confirmTitle,
                      QMessageBox::ButtonRole confirmRole, QWidget* owner, std::function<void(bool confirmed)> answered);
// A button that the Return key triggers, drawn as the page's main action.
void makeDefault(QPushButton* button);
// Removes every item of a layout and deletes its widgets.
void clear(QLayout* layout);

} // namespace quorvane::SetupWidgets
