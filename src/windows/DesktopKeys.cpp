#include "windows/DesktopKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

namespace quorvane {

namespace {

bool isPlainReturn(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
           && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A choice rather than an action: Space flips it, Return never does.
bool isChoice(const QObject* button)
{
    return qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button);
}

} // namespace

DesktopKeys::DesktopKeys(QWidget* content, std::function<QPushButton*()> mainButton)
    : QObject(content), m_content(content), m_mainButton(std::move(mainButton))
{
    // What no control inside takes comes back up to the content.
    content->installEventFilter(this);
    // A focused control sees its keys before its parents: the rule for buttons is applied there,
    // before a style or platform theme decides what Return does to a button.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    follow(QApplication::focusWidget());
}

void DesktopKeys::follow(QWidget* focused)
{
    // Installing again only moves the filter to the front; a widget never holds it twice.
    if (focused && m_content && m_content->isAncestorOf(focused))
        focused->installEventFilter(this);
}

bool DesktopKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !isPlainReturn(static_cast<QKeyEvent*>(event)))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    const bool focusedButton = button && button == QApplication::focusWidget();
    // Any other control decides for itself; what it leaves comes up to the content.
    if (watched != m_content && !focusedButton)
        return false;
    key->accept();
    if (focusedButton && !isChoice(button)) {
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
    QPushButton* main = m_mainButton ? m_mainButton() : nullptr;
    if (!main || !main->isVisible() || !main->isEnabled()) {
        // A check box is not toggled by Return, also when there is nothing to run.
        if (focusedButton)
            return true;
        key->ignore();
        return false;
    }
    if (!key->isAutoRepeat())
        main->click();
    return true;
}

} // namespace quorvane
