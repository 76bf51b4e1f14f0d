#include "windows/SetupWidgets.h"

#include "windows/SetupPalette.h"
#include "windows/TintedSymbolEngine.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

#include <algorithm>

namespace quorvane::SetupWidgets {

namespace {

// The windows' symbols fade to 40 % when disabled.
constexpr qreal disabledSymbolOpacity = 0.4;

// About as many characters as a line of a confirmation's message holds before it wraps.
constexpr int confirmationLineLength = 64;

QIcon tintedSymbol(QIcon themed, const QString& bundledName, const QColor& colour)
{
    return QIcon(new TintedSymbolEngine(std::move(themed), QStringLiteral(":/windows/symbols/%1.svg").arg(bundledName),
                                        colour, disabledSymbolOpacity));
}

// The product's clock, drawn for any size from a 72-point design.
class ClockSymbol final : public QWidget {
public:
    ClockSymbol(int size, QWidget* parent) : QWidget(parent)
    {
        setFixedSize(size, size);
        setAccessibleName(QString());
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(width() / 72.0, height() / 72.0);
        const QRectF face(4, 6, 58, 58);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SetupPalette::coral());
        painter.drawEllipse(face);
        QPen hand(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(hand);
        const QPointF centre = face.center();
        painter.drawLine(centre, centre + QPointF(0, -17));
        painter.drawLine(centre, centre + QPointF(12, 8));
        const QRectF badge(44, 2, 26, 26);
        // The badge stands apart from the face by a ring of the window's own colour.
        painter.setPen(QPen(palette().color(QPalette::Window), 3));
        painter.setBrush(SetupPalette::accent());
        painter.drawEllipse(badge);
        painter.setPen(QPen(Qt::white, 3.4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(badge.center().x(), badge.top() + 6.5),
                         QPointF(badge.center().x(), badge.top() + 14.5));
        painter.drawPoint(QPointF(badge.center().x(), badge.top() + 20));
    }
};

// The application's style, with the check box's box drawn so that it shows on any palette.
class ReadableIndicatorStyle final : public QProxyStyle {
public:
    ReadableIndicatorStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // The window's focus ring shows where the keyboard is; the style's own faint frame
        // around the title would be a second mark.
        if (element == PE_FrameFocusRect)
            return;
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QPalette& palette = option->palette;
        const QColor field = palette.color(QPalette::Base);
        const QColor text = palette.color(QPalette::Text);
        // Half way between the text and the field: at least 3:1 against the field in light and
        // dark palettes alike.
        QColor outline =
            QColor::fromRgbF(text.redF() * 0.6f + field.redF() * 0.4f, text.greenF() * 0.6f + field.greenF() * 0.4f,
                             text.blueF() * 0.6f + field.blueF() * 0.4f);
        const bool ticked = option->state & (State_On | State_NoChange);
        const bool enabled = option->state & State_Enabled;
        QColor fill = ticked ? WindowStyle::selectionColor(palette) : field;
        if (!enabled) {
            outline.setAlphaF(0.45f);
            fill = ticked ? palette.color(QPalette::Disabled, QPalette::WindowText) : field;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = std::min(option->rect.width(), option->rect.height());
        const QRectF box = QRectF(option->rect.x() + (option->rect.width() - side) / 2.0,
                                  option->rect.y() + (option->rect.height() - side) / 2.0, side, side)
                               .adjusted(0.75, 0.75, -0.75, -0.75);
        painter->setPen(QPen(outline, 1.5));
        painter->setBrush(fill);
        painter->drawRoundedRect(box, 3, 3);
        if (ticked) {
            painter->setPen(
                QPen(palette.color(QPalette::HighlightedText), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(box.left() + side * 0.25, box.center().y()),
                                  QPointF(box.right() - side * 0.25, box.center().y()));
            } else {
                QPainterPath check;
                check.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
                check.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
                check.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.3);
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(check);
            }
        }
        painter->restore();
    }
};

// The application's style, with the selected tab marked by a bar in the selection colour under
// its title, on flat tabs of the window's colour: the styles tell the selected tab by a shade of
// the window alone, which hardly shows in dark palettes.
class ReadableTabStyle final : public QProxyStyle {
public:
    ReadableTabStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element != CE_TabBarTabShape) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        painter->fillRect(option->rect, option->palette.color(QPalette::Window));
        if (option->state & State_Selected) {
            const QRect& tab = option->rect;
            painter->fillRect(
                QRect(tab.left() + 2, tab.bottom() - selectedBarHeight + 1, tab.width() - 4, selectedBarHeight),
                WindowStyle::selectionColor(option->palette));
        }
    }

private:
    static constexpr int selectedBarHeight = 3;
};

} // namespace

void makeIndicatorReadable(QCheckBox* checkBox)
{
    auto* style = new ReadableIndicatorStyle;
    style->setParent(checkBox);
    checkBox->setStyle(style);
}

void makeSelectionReadable(QTabBar* tabs)
{
    auto* style = new ReadableTabStyle;
    style->setParent(tabs);
    tabs->setStyle(style);
}

QIcon symbol(const QString& name, const QColor& colour)
{
    return tintedSymbol(QIcon(), name, colour);
}

QList<QIcon> symbolRow(const QList<RowSymbol>& symbols, const QColor& colour)
{
    QList<QIcon> themed;
    for (const RowSymbol& entry : symbols) {
        const QString name = entry.themeName + QStringLiteral("-symbolic");
        // The theme's own icon of that name, not one it falls back to by a shorter name.
        QIcon found = QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon();
        if (found.isNull() || found.name() != name)
            break;
        themed.append(tintedSymbol(found, QString(), colour));
    }
    if (themed.size() == symbols.size())
        return themed;
    QList<QIcon> bundled;
    for (const RowSymbol& entry : symbols)
        bundled.append(symbol(entry.bundled, colour));
    return bundled;
}

QColor symbolColor(const QWidget* widget)
{
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::WindowText);
}

bool isDark(const QWidget* widget)
{
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

QColor positiveColor(const QWidget* widget)
{
    return isDark(widget) ? QColor(0x5c, 0xd6, 0x8a) : QColor(0x1f, 0x8a, 0x4c);
}

QColor cautionColor(const QWidget* widget)
{
    return isDark(widget) ? QColor(0xff, 0xa9, 0x4d) : QColor(0xb8, 0x5a, 0x00);
}

QWidget* clockSymbol(int size, QWidget* parent)
{
    return new ClockSymbol(size, parent);
}

QLabel* iconLabel(const QIcon& icon, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    label->setFixedSize(size, size);
    label->setAccessibleName(QString());
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QHBoxLayout* titleRow(const QString& title, const QIcon& symbol, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(iconLabel(symbol, 16, parent));
    auto* label = new QLabel(title, parent);
    label->setFont(WindowStyle::font(parent, WindowStyle::TextSize::body, QFont::DemiBold));
    row->addWidget(label, 1);
    return row;
}

QLabel* groupHeading(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    label->setFont(WindowStyle::font(parent, WindowStyle::TextSize::caption, QFont::DemiBold));
    WindowStyle::setTextColor(label, WindowStyle::secondaryColor(parent));
    return label;
}

QCheckBox* calendarToggle(const QString& title, QWidget* parent)
{
    auto* toggle = new QCheckBox(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    toggle->setAccessibleName(title);
    const QString help =
        QCoreApplication::translate("SetupWidgets", "Controls whether this calendar can trigger meeting alerts");
    toggle->setToolTip(help);
    toggle->setAccessibleDescription(help);
    makeIndicatorReadable(toggle);
    return toggle;
}

QFrame* card(QLayout* content, QWidget* parent, int radius)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("setupCard"));
    const QPalette palette = parent ? parent->palette() : QPalette();
    // The active window's colours, whether or not the window is in front when the card is made:
    // the card keeps them.
    const QColor fill = palette.color(QPalette::Active, QPalette::Base);
    const QColor line = palette.color(QPalette::Active, QPalette::Mid);
    frame->setStyleSheet(
        QStringLiteral("QFrame#setupCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(fill.name(), line.name())
            .arg(radius));
    frame->setLayout(content);
    return frame;
}

QString waitingForSavedChoiceText()
{
    return QCoreApplication::translate("SetupWidgets",
                                       "Waiting for your saved choice: another program is using the preferences file.");
}

QWidget* errorRow(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(
        iconLabel(symbol(QStringLiteral("exclamationmark-triangle-fill"), WindowStyle::errorColor()), 16, row), 0,
        Qt::AlignTop);
    QLabel* label = WindowStyle::label(text, row, WindowStyle::TextSize::callout, false);
    WindowStyle::setTextColor(label, WindowStyle::errorColor());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAccessibleName(text);
    // Pages draw the row anew whenever it changes: the name finds the keyboard's place again.
    label->setObjectName(QStringLiteral("errorText"));
    layout->addWidget(label, 1);
    return row;
}

void setThemeSymbol(QMessageBox* box, QMessageBox::Icon symbol)
{
    QString name;
    switch (symbol) {
    case QMessageBox::Question:
        name = QStringLiteral("dialog-question");
        break;
    case QMessageBox::Warning:
        name = QStringLiteral("dialog-warning");
        break;
    case QMessageBox::Critical:
        name = QStringLiteral("dialog-error");
        break;
    case QMessageBox::Information:
        name = QStringLiteral("dialog-information");
        break;
    case QMessageBox::NoIcon:
        break;
    }
    const QIcon themed = name.isEmpty() || !QIcon::hasThemeIcon(name) ? QIcon() : QIcon::fromTheme(name);
    if (themed.isNull()) {
        box->setIcon(QMessageBox::NoIcon);
        return;
    }
    const int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    box->setIconPixmap(themed.pixmap(QSize(size, size), box->devicePixelRatio()));
}

QMessageBox* confirmationBox(QMessageBox::Icon symbol, const QString& title, const QString& message, QWidget* owner)
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, title, QMessageBox::NoButton, owner);
    setThemeSymbol(box, symbol);
    // The message may name an account or a calendar, whose names are never markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        heading->setFont(WindowStyle::font(box, WindowStyle::TextSize::body, QFont::Bold));
    // The box takes the width its texts ask for; a short question over a long message would
    // otherwise wrap the message into a narrow column.
    if (auto* detail = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        detail->setTextFormat(Qt::PlainText);
        const int comfortable = detail->fontMetrics().averageCharWidth() * confirmationLineLength;
        detail->setMinimumWidth(std::min(comfortable, detail->fontMetrics().horizontalAdvance(message)));
    }
    return box;
}

QPushButton* addAnswers(QMessageBox* box, const QString& confirmTitle, QMessageBox::ButtonRole confirmRole)
{
    QPushButton* cancel =
        box->addButton(QCoreApplication::translate("SetupWidgets", "Cancel"), QMessageBox::RejectRole);
    QPushButton* confirm = box->addButton(confirmTitle, confirmRole);
    // Without a default the box gives Return to the first button in its order, which is the
    // confirming one in some styles' orders.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return confirm;
}

void openConfirmation(QMessageBox::Icon symbol, const QString& title, const QString& text, const QString& confirmTitle,
                      QMessageBox::ButtonRole confirmRole, QWidget* owner, std::function<void(bool confirmed)> answered)
{
    QMessageBox* alert = confirmationBox(symbol, title, text, owner->window());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = addAnswers(alert, confirmTitle, confirmRole);
    QObject::connect(alert, &QMessageBox::finished, owner,
                     [alert, confirm, answered = std::move(answered)] { answered(alert->clickedButton() == confirm); });
    alert->open();
}

void makeDefault(QPushButton* button)
{
    button->setDefault(true);
    button->setAutoDefault(true);
}

QPushButton* linkButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    button->setFlat(true);
    // Return opens the focused link as it would open a link in any other window.
    button->setAutoDefault(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(title);
    const QColor link = WindowStyle::linkColor(parent);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 1px 2px; text-decoration: underline; }")
            .arg(link.name()));
    return button;
}

void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later, not now: the widget may be the one whose signal asked for the redraw.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* child = item->layout())
            clear(child);
        delete item;
    }
}

} // namespace quorvane::SetupWidgets
