#pragma once

#include "windows/WindowStyle.h"

#include <QIcon>
#include <QString>
#include <QStyle>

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
// A rounded panel on a faint fill, holding the given layout.
QFrame* card(QLayout* content, QWidget* parent, int radius = 9);
// The model's error line: the triangle and the text, in red, selectable.
QWidget* errorRow(const QString& text, QWidget* parent);
// A button that the Return key triggers, drawn as the page's main action.
void makeDefault(QPushButton* button);
// Removes every item of a layout and deletes its widgets.
void clear(QLayout* layout);

} // namespace quorvane::SetupWidgets
