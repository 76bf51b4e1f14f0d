#include "windows/FocusRing.h"

#include "windows/FocusKeeper.h"
#include "windows/WindowStyle.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>

namespace quorvane {

namespace {

constexpr int ringWidth = 2;
// The ring stands this far outside the widget, so that it never covers the widget's own edge.
constexpr int ringGap = 1;
// A check box or radio button draws its box at its very edge, where a button has a margin
// inside its frame: the ring stands further off, clear of the box.
constexpr int choiceRingGap = 3;
constexpr double leastContrast = 3.0;

// The widget that the user sees as one control: a spin box or an editable combo box rather than
// the text field inside it that holds the focus.
QWidget* control(QWidget* focused)
{
    QWidget* parent = focused->parentWidget();
    // A container that hands its focus on to one of several controls (a dialog's row of buttons)
    // is no Tab stop of its own.
    if (parent && !parent->isWindow()
        && ((parent->focusProxy() == focused && parent->focusPolicy() != Qt::NoFocus)
            || qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent)))
        return parent;
    return focused;
}

// How far the ring reaches beyond `target` on each side.
int ringReach(const QWidget* target)
{
    const bool choice = qobject_cast<const QCheckBox*>(target) || qobject_cast<const QRadioButton*>(target);
    return (choice ? choiceRingGap : ringGap) + ringWidth;
}

} // namespace

// The ring itself: a widget beside the focused one, as large as it and the ring around it, that
// lets every press through and paints only the ring.
class FocusRingFrame final : public QWidget {
public:
    FocusRingFrame()
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void surround(QWidget* target)
    {
        if (m_target == target)
            return;
        release();
        m_target = target;
        m_carriers = carriers(target);
        setParent(m_carriers.takeLast());
        for (QWidget* carrier : std::as_const(m_carriers))
            carrier->installEventFilter(this);
        place();
    }

    void release()
    {
        for (QWidget* carrier : std::as_const(m_carriers))
            if (carrier)
                carrier->removeEventFilter(this);
        m_carriers.clear();
        m_target = nullptr;
        hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool carries = std::any_of(m_carriers.cbegin(), m_carriers.cend(),
                                         [watched](const QPointer<QWidget>& carrier) { return carrier == watched; });
        if (carries) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ZOrderChange:
            case QEvent::PaletteChange:
                place();
                break;
            default:
                break;
            }
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(FocusRing::color(palette()), ringWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal half = ringWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 5, 5);
    }

private:
    void place()
    {
        if (!m_target || !m_target->isVisible()) {
            hide();
            return;
        }
        const int grow = ringReach(m_target);
        const QRect area(m_target->mapTo(parentWidget(), QPoint()), m_target->size());
        setGeometry(area.adjusted(-grow, -grow, grow, grow));
        show();
        raise();
        update();
    }

    // The target and the widgets between it and the ring's parent, whose moves move the ring;
    // the ring's parent last until the ring is placed in it. The ring sits in the nearest
    // ancestor that has room for it all, never beyond the page that a scroll area scrolls, so
    // that it scrolls with the target.
    static QList<QPointer<QWidget>> carriers(QWidget* target)
    {
        const int grow = ringReach(target);
        QList<QPointer<QWidget>> chain{target};
        QWidget* holder = target->parentWidget();
        QRect area = target->geometry().adjusted(-grow, -grow, grow, grow);
        while (!holder->isWindow() && !QRect(QPoint(), holder->size()).contains(area)
               && !qobject_cast<QAbstractScrollArea*>(holder->parentWidget() ? holder->parentWidget()->parentWidget()
                                                                             : nullptr)) {
            chain << holder;
            area.translate(holder->pos());
            holder = holder->parentWidget();
        }
        chain << holder;
        return chain;
    }

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_carriers;
};

FocusRing::FocusRing(QWidget* window) : QObject(window), m_window(window)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    // Made after the ring has connected: where the keeper moves the keyboard on, the ring
    // follows last.
    new FocusKeeper(window);
}

bool FocusRing::serves(const QWidget* window, const QWidget* widget)
{
    const QWidget* host = window->window();
    bool overDialog = false;
    for (const QWidget* step = widget; step; step = step->parentWidget()) {
        if (step == window)
            return true;
        if (!step->isWindow())
            continue;
        if (step == host)
            return overDialog;
        // Popups and other windows of a control (a combo box's list) keep their own looks, and
        // a dialog with a ring of its own is served by that one.
        if (!qobject_cast<const QDialog*>(step) || step->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly))
            return false;
        overDialog = true;
    }
    return false;
}

QColor FocusRing::color(const QPalette& palette)
{
    const QColor grounds[] = {palette.color(QPalette::Active, QPalette::Window),
                              palette.color(QPalette::Active, QPalette::Base),
                              palette.color(QPalette::Active, QPalette::Button)};
    const auto weakest = [&grounds](const QColor& ring) {
        double least = 21;
        for (const QColor& ground : grounds)
            least = std::min(least, WindowStyle::contrast(ring, ground));
        return least;
    };
    const bool dark = palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
    QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
    // Each step moves the colour toward white or black, which stand far enough from any ground
    // of their own side.
    for (int step = 0; step < 40 && weakest(ring) < leastContrast; ++step)
        ring = dark ? ring.lighter(110) : ring.darker(110);
    return ring;
}

void FocusRing::follow(QWidget* focused)
{
    const bool ours = focused && focused != m_window && !focused->isWindow() && serves(m_window, focused);
    if (!ours || QGuiApplication::mouseButtons() != Qt::NoButton) {
        if (m_frame)
            m_frame->release();
        return;
    }
    if (!m_frame)
        m_frame = new FocusRingFrame;
    QWidget* target = control(focused);
    if (target == m_window || target->isWindow() || !target->parentWidget()) {
        m_frame->release();
        return;
    }
    m_frame->surround(target);
}

} // namespace quorvane
