#include "app/StatusMenuSymbols.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <array>

namespace quorvane {
namespace {

// A symbol name of the menu model, the freedesktop name of the theme's icon of that meaning
// (its symbolic variant has "-symbolic" after it), and the program's own symbol of it.
struct MenuSymbol {
    const char* symbol;
    const char* themeName;
    const char* bundled;
};

constexpr std::array<MenuSymbol, 8> menuSymbols{{
    {"clock.badge.exclamationmark.fill", "alarm", "clock-exclamation"},
    {"calendar.badge.exclamationmark", "dialog-warning", "calendar-exclamation"},
    {"externaldrive.badge.exclamationmark", "drive-harddisk", "externaldrive-exclamation"},
    {"person.crop.circle.badge.exclamationmark", "avatar-default", "person-exclamation"},
    {"arrow.triangle.2.circlepath.circle.fill", "view-refresh", "arrow-circlepath"},
    {"exclamationmark.triangle.fill", "dialog-warning", "exclamationmark-triangle"},
    {"video", "camera-web", "video"},
    {"calendar", "x-office-calendar", "calendar"},
}};

QString symbolicName(const MenuSymbol& entry)
{
    return QString::fromLatin1(entry.themeName) + QStringLiteral("-symbolic");
}

// The theme's own icon of that name, not one it falls back to by a shorter name.
QIcon themeSymbol(const MenuSymbol& entry)
{
    const QString name = symbolicName(entry);
    if (!QIcon::hasThemeIcon(name))
        return {};
    QIcon found = QIcon::fromTheme(name);
    return found.name() == name ? found : QIcon();
}

// Draws a symbol's shapes in one colour at any size, faded for a disabled item: the theme's
// symbolic icons are stored in a grey that a dark menu would all but hide.
class TintedMenuSymbol final : public QIconEngine {
public:
    TintedMenuSymbol(QIcon themed, QString bundled, QColor colour)
        : m_themed(std::move(themed)), m_bundled(std::move(bundled)), m_colour(std::move(colour))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect.topLeft(), drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const int side = std::min(size.width(), size.height());
        const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
        if (m_themed.isNull()) {
            QSvgRenderer renderer(QStringLiteral(":/quorvane/symbols/%1.svg").arg(m_bundled));
            renderer.render(&painter, QRectF(square));
        } else {
            m_themed.paint(&painter, square);
        }
        // The shapes are drawn in whatever colour; the menu's colour goes where they cover.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor colour = m_colour;
        if (mode == QIcon::Disabled)
            colour.setAlphaF(colour.alphaF() * 0.45);
        painter.fillRect(pixmap.rect(), colour);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TintedMenuSymbol(m_themed, m_bundled, m_colour); }
    QString key() const override { return QStringLiteral("quorvane-menu-symbol"); }

private:
    QIcon m_themed;
    QString m_bundled;
    QColor m_colour;
};

} // namespace

bool StatusMenuSymbols::themeHasThemAll()
{
    return std::all_of(menuSymbols.begin(), menuSymbols.end(),
                       [](const MenuSymbol& entry) { return !themeSymbol(entry).isNull(); });
}

QIcon StatusMenuSymbols::icon(const QString& symbol, const QColor& colour)
{
    const auto found = std::find_if(menuSymbols.begin(), menuSymbols.end(),
                                    [&](const MenuSymbol& entry) { return symbol == QLatin1String(entry.symbol); });
    if (found == menuSymbols.end())
        return {};
    return QIcon(new TintedMenuSymbol(themeHasThemAll() ? themeSymbol(*found) : QIcon(),
                                      QString::fromLatin1(found->bundled), colour));
}

} // namespace quorvane
