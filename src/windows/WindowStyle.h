#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QScrollArea;
class QWidget;

namespace quorvane {

// The few text styles the settings and About windows use, derived from the desktop's own font
// and palette so that the windows look like the rest of the desktop.
namespace WindowStyle {

enum class TextSize { title, body, callout, caption };

QFont font(const QWidget* widget, TextSize size, QFont::Weight weight = QFont::Normal);
// Text that matters less: the window text blended toward the background.
QColor secondaryColor(const QWidget* widget);
QColor errorColor();
QColor warningColor();

// How far two opaque colours stand apart (WCAG's contrast ratio): 1 for equal colours, 21 for
// black on white.
double contrast(const QColor& a, const QColor& b);
// How far text must stand from what it is drawn on, and a mark that shows a state (the selected
// section, a ticked box) from what is around it.
constexpr double textContrast = 4.5;
constexpr double markContrast = 3.0;
// `wanted`, moved toward black on a light palette or toward white on a dark one just far enough
// to stand `least` apart from both the window and the field colour of `palette`.
QColor standingOut(const QColor& wanted, const QPalette& palette, double least);
// The colour of links on `widget`'s window: the palette's link colour, readable as text.
QColor linkColor(const QWidget* widget);
// The colour that marks what is selected or ticked: the palette's highlight, standing out as a mark.
QColor selectionColor(const QPalette& palette);

// A word-wrapped label in the given size, in the secondary colour unless `primary`.
QLabel* label(const QString& text, QWidget* parent, TextSize size = TextSize::body, bool secondary = true);
void setTextColor(QLabel* label, const QColor& color);

// How far every settings page's content stands in from the edges of its readable column, so
// that the content of every page starts at the same place.
constexpr int pageMargin = 24;

// A readable column in `holder`, which it lays out: at most 760 wide and centred when the holder
// is wider. The caller gives the column its layout.
QWidget* readableColumn(QWidget* holder);

// The page inside `scroll`: a readable column. The caller gives it its layout.
QWidget* scrollingColumn(QScrollArea* scroll);

// A scroll area without a frame whose page follows its width; it takes no focus itself.
QScrollArea* scrollArea(QWidget* parent);

// Makes `page` one frameless scroll area from edge to edge and returns the scrolling column inside
// it (see scrollingColumn).
QWidget* scrollingPage(QWidget* page);

} // namespace WindowStyle

} // namespace quorvane
