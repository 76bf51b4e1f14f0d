#include "app/StatusMenuStyle.h"

#include <QFontMetrics>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace quorvane {

namespace {

// A row's text before its shortcut, which a menu writes after a tab.
QString rowTitle(const QString& text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? text : text.left(tab);
}

} // namespace

QSize StatusMenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                        const QWidget* widget) const
{
    QSize needed = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem && m_rowWidthLimit > 0)
        needed.setWidth(std::min(needed.width(), m_rowWidthLimit));
    return needed;
}

void StatusMenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || m_rowWidthLimit <= 0 || item->text.isEmpty()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The width the row would take with its whole text, as the menu measures it, against the
    // limit it was held to.
    const QFontMetrics metrics(item->font);
    const QString title = rowTitle(item->text);
    const int textWidth = metrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextShowMnemonic, title).width();
    const int natural =
        QProxyStyle::sizeFromContents(CT_MenuItem, item, QSize(textWidth, metrics.height()), widget).width();
    const int overflow = natural - m_rowWidthLimit;
    if (overflow <= 0) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionMenuItem shown(*item);
    const QString cut =
        metrics.elidedText(title, Qt::ElideRight, std::max(0, textWidth - overflow), Qt::TextShowMnemonic);
    shown.text = cut + item->text.mid(title.size());
    QProxyStyle::drawControl(element, &shown, painter, widget);
}

} // namespace quorvane
