#include "windows/ReadingOrderTabs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace quorvane {

namespace {

// A control Tab stops at, as the toolkit counts them: one that takes the focus by Tab and hands
// it to no other (a spin box's stop is the text field inside it).
bool isStop(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isEnabled();
}

// Siblings in reading order: lines from the top down, each line along the reading direction. A
// sibling belongs to a line when its middle lies within the height of the line's first sibling.
QList<QWidget*> inReadingOrder(QList<QWidget*> siblings, bool rightToLeft)
{
    std::stable_sort(siblings.begin(), siblings.end(), [](const QWidget* a, const QWidget* b) {
        return a->geometry().top() != b->geometry().top() ? a->geometry().top() < b->geometry().top()
                                                          : a->geometry().left() < b->geometry().left();
    });
    QList<QWidget*> ordered;
    for (qsizetype first = 0; first < siblings.size();) {
        const QRect band = siblings[first]->geometry();
        qsizetype end = first + 1;
        while (end < siblings.size() && siblings[end]->geometry().center().y() <= band.bottom())
            ++end;
        QList<QWidget*> line = siblings.mid(first, end - first);
        std::stable_sort(line.begin(), line.end(), [rightToLeft](const QWidget* a, const QWidget* b) {
            return rightToLeft ? a->geometry().right() > b->geometry().right()
                               : a->geometry().left() < b->geometry().left();
        });
        ordered += line;
        first = end;
    }
    return ordered;
}

// Shown, or about to be: not hidden on purpose (a hidden parent stops the walk before its children).
bool isComing(const QWidget* widget)
{
    return !widget->isHidden() || !widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// What a walk through a content's widgets collects.
struct Walk {
    const QWidget* content;
    // Counting the widgets about to be shown.
    bool toCome = false;
    // A widget taken at its place, Tab stop or not.
    const QWidget* also = nullptr;
};

void collectStops(QWidget* container, const Walk& walk, QList<QWidget*>& stops)
{
    QList<QWidget*> children;
    for (QObject* object : container->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && (walk.toCome ? isComing(child) : child->isVisibleTo(walk.content)))
            children.append(child);
    }
    for (QWidget* child : inReadingOrder(children, container->layoutDirection() == Qt::RightToLeft)) {
        if (isStop(child) || child == walk.also)
            stops.append(child);
        collectStops(child, walk, stops);
    }
}

bool isTabKey(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Ctrl+Tab and Alt+Tab belong to the window and the desktop.
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
           && (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::NoModifier;
}

} // namespace

ReadingOrderTabs::ReadingOrderTabs(QWidget* content) : QObject(content), m_content(content)
{
    // Keys that no control takes (nothing has the focus yet) arrive at the content or its window.
    content->installEventFilter(this);
    // The focused control sees its keys first: Tab is taken there, before the toolkit walks its
    // own chain, which follows the order the controls were made in.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    follow(QApplication::focusWidget());
}

QList<QWidget*> ReadingOrderTabs::stops(QWidget* content)
{
    QList<QWidget*> stops;
    collectStops(content, Walk{.content = content}, stops);
    return stops;
}

QList<QWidget*> ReadingOrderTabs::stopsWith(QWidget* content, const QWidget* control)
{
    QList<QWidget*> stops;
    collectStops(content, Walk{.content = content, .also = control}, stops);
    return stops;
}

QList<QWidget*> ReadingOrderTabs::stopsToCome(QWidget* content)
{
    QList<QWidget*> stops;
    collectStops(content, Walk{.content = content, .toCome = true}, stops);
    return stops;
}

void ReadingOrderTabs::follow(QWidget* focused)
{
    // Installing again only moves the filter to the front; a widget never holds it twice.
    if (focused && m_content && m_content->isAncestorOf(focused))
        focused->installEventFilter(this);
}

bool ReadingOrderTabs::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_content)
        return false;
    if (watched == m_content && event->type() == QEvent::Show && m_content->window() != m_content)
        m_content->window()->installEventFilter(this);
    if (!isTabKey(event))
        return false;
    QWidget* focused = QApplication::focusWidget();
    const bool fromFocused = watched == focused && m_content->isAncestorOf(focused);
    const bool unfocused =
        (watched == m_content || watched == m_content->window()) && (!focused || !m_content->isAncestorOf(focused));
    if (!fromFocused && !unfocused)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    if (!step(forward))
        return false;
    event->accept();
    return true;
}

bool ReadingOrderTabs::step(bool forward)
{
    const QList<QWidget*> all = stops(m_content);
    if (all.isEmpty())
        return false;
    qsizetype at = -1;
    for (QWidget* focused = QApplication::focusWidget(); focused && at < 0 && focused != m_content;
         focused = focused->parentWidget())
        at = all.indexOf(focused);
    const qsizetype count = all.size();
    const qsizetype next = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    QWidget* target = all[next];
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The scrolling page shows the control that took the focus, as it does for the toolkit's Tab.
    for (QWidget* holder = target->parentWidget(); holder && holder != m_content; holder = holder->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(holder))
            area->ensureWidgetVisible(target);
    return true;
}

} // namespace quorvane
