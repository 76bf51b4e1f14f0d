#include "windows/SetupWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace quorvane::SetupWidgets {

QIcon icon(const QString& themeName, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(themeName, QApplication::style()->standardIcon(fallback));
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
    const QString help = QCoreApplication::translate("SetupWidgets", "Controls whether this calendar can trigger meeting alerts");
    toggle->setToolTip(help);
    toggle->setAccessibleDescription(help);
    return toggle;
}

QFrame* card(QLayout* content, QWidget* parent, int radius)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("setupCard"));
    const QPalette palette = parent ? parent->palette() : QPalette();
    const QColor fill = palette.color(QPalette::Base);
    const QColor line = palette.color(QPalette::Mid);
    frame->setStyleSheet(QStringLiteral("QFrame#setupCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
                             .arg(fill.name(), line.name())
                             .arg(radius));
    frame->setLayout(content);
    return frame;
}

QWidget* errorRow(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(iconLabel(icon(QStringLiteral("dialog-warning"), QStyle::SP_MessageBoxWarning), 16, row),
                      0, Qt::AlignTop);
    QLabel* label = WindowStyle::label(text, row, WindowStyle::TextSize::callout, false);
    WindowStyle::setTextColor(label, WindowStyle::errorColor());
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAccessibleName(text);
    layout->addWidget(label, 1);
    return row;
}

void openConfirmation(QMessageBox::Icon symbol, const QString& title, const QString& text, const QString& confirmTitle,
                      QMessageBox::ButtonRole confirmRole, QWidget* owner, std::function<void(bool confirmed)> answered)
{
    auto* alert = new QMessageBox(symbol, title, text, QMessageBox::NoButton, owner->window());
    // The text may name an account or a calendar, whose names are never markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(QCoreApplication::translate("SetupWidgets", "Cancel"), QMessageBox::RejectRole);
    QPushButton* confirm = alert->addButton(confirmTitle, confirmRole);
    QObject::connect(alert, &QMessageBox::finished, owner, [alert, confirm, answered = std::move(answered)] {
        answered(alert->clickedButton() == confirm);
    });
    alert->open();
}

void makeDefault(QPushButton* button)
{
    button->setDefault(true);
    button->setAutoDefault(true);
}

void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later, not now: the widget may be the one whose signal asked for the redraw.
            widget->hide();
            widget->deleteLater();
        }
        else if (QLayout* child = item->layout())
            clear(child);
        delete item;
    }
}

} // namespace quorvane::SetupWidgets
