#pragma once

#include <QProxyStyle>

namespace quorvane {

// The tray menu's style: the desktop's own, but for the width of the menu's rows, which it holds
// to a limit so that the menu lies whole on its screen however long a meeting's title is. A row
// whose text needs more shows it cut at its end with an ellipsis, its shortcut and submenu arrow
// in place; the row's action keeps the whole text (its accessible name) and tooltip.
class StatusMenuStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    // The widest a row may be, its shortcut column left out; 0: no limit.
    void setRowWidthLimit(int width) { m_rowWidthLimit = width; }
    int rowWidthLimit() const { return m_rowWidthLimit; }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    int m_rowWidthLimit = 0;
};

} // namespace quorvane
