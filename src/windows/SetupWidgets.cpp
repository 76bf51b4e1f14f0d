#include "windows/SetupWidgets.h"

#include <QApplication>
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
