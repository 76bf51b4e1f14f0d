/*
 * Builds the recovery page's widgets from PersistenceRecoveryController and keeps them in step
 * with the settings model. The title row and the error row are made once in the constructor.
 * redraw runs on every change signal of the model: it replaces the explanation text, deletes and
 * rebuilds every card, and shows or hides the error. A card's Reset… button leads to askToReset,
 * which opens one window-modal confirmation at a time and passes the answer to the controller's
 * confirm or cancel.
 */
#include "windows/PersistenceRecoveryView.h"

#include "windows/FocusKeeper.h"
#include "windows/SettingsWindowModel.h"
#include "windows/SetupWidgets.h"
#include "windows/WindowStyle.h"
#include "windows/WindowTeardown.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quorvane {

namespace {

using WindowStyle::TextSize;

// A rounded card on a faint fill of the window text's colour.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints a fill of the palette's window-text colour at 7% opacity with 12-pixel rounded
    // corners, so the tint follows whatever palette is in use.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.07f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

QLabel* iconLabel(const QString& symbol, const QColor& colour, int size, QWidget* parent)
{
    return SetupWidgets::iconLabel(SetupWidgets::symbol(symbol, colour), size, parent);
}

} // namespace

PersistenceRecoveryView::PersistenceRecoveryView(SettingsWindowModel& model, QWidget* parent)
    : QWidget(parent), m_controller(model)
{
    // Everything goes into the scrolling page's inner widget; redraw later finds that same widget
    // as m_explanation's parent to hold the new cards.
    QWidget* content = WindowStyle::scrollingPage(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(WindowStyle::pageMargin, 24, WindowStyle::pageMargin, 24);
    column->setSpacing(18);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(
        iconLabel(QStringLiteral("externaldrive-exclamation"), WindowStyle::warningColor(), 28, content));
    auto* title = WindowStyle::label(PersistenceRecoveryController::title(), content, TextSize::title, false);
    title->setFont(WindowStyle::font(content, TextSize::title, QFont::DemiBold));
    WindowStyle::setTextColor(title, WindowStyle::warningColor());
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    m_explanation = WindowStyle::label(QString(), content);
    column->addWidget(m_explanation);

    m_cards = new QVBoxLayout;
    m_cards->setSpacing(12);
    column->addLayout(m_cards);

    m_errorRow = new QWidget(content);
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(8);
    errorLayout->addWidget(
        iconLabel(QStringLiteral("exclamationmark-triangle-fill"), WindowStyle::errorColor(), 16, m_errorRow), 0,
        Qt::AlignTop);
    m_error = WindowStyle::label(QString(), m_errorRow, TextSize::callout, false);
    WindowStyle::setTextColor(m_error, WindowStyle::errorColor());
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable and focusable by keyboard, so the error text can be reached and copied without a
    // mouse.
    m_error->setFocusPolicy(Qt::StrongFocus);
    m_error->setAccessibleName(tr("Error"));
    errorLayout->addWidget(m_error, 1);
    column->addWidget(m_errorRow);
    column->addStretch(1);

    // Every model change redraws the whole page. The first redraw fills the page before any change
    // arrives.
    connect(&model, &SettingsWindowModel::changed, this, &PersistenceRecoveryView::redraw);
    redraw();
}

void PersistenceRecoveryView::redraw()
{
    // While WindowTeardown reports this widget's teardown as underway, the page is left as it is
    // rather than rebuilt.
    if (WindowTeardown::isUnderway(this))
        return;
    m_explanation->setText(m_controller.explanation());
    // takeAt(0) empties the layout one item at a time until it returns null. Deleting the item
    // frees only the layout entry, not its widget.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        // Later: the button being pressed may be the one that caused this redraw.
        if (QWidget* widget = item->widget()) {
            // Hidden at once, so the old card vanishes now even though its deletion waits for the
            // event loop.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    QWidget* content = m_explanation->parentWidget();
    for (const PersistenceRecoveryController::Card& entry : m_controller.cards()) {
        auto* card = new Card(content);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(14, 14, 14, 14);
        row->setSpacing(20);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* name = WindowStyle::label(entry.displayName, card, TextSize::body, false);
        name->setFont(WindowStyle::font(card, TextSize::body, QFont::DemiBold));
        texts->addWidget(name);
        texts->addWidget(WindowStyle::label(entry.reason, card, TextSize::callout));
        texts->addWidget(WindowStyle::label(entry.resetWarning, card, TextSize::caption));
        row->addLayout(texts, 1);
        auto* reset = new QPushButton(tr("Reset…"), card);
        // The cards are drawn anew on every change: the name finds the keyboard's button again.
        reset->setObjectName(QStringLiteral("reset:") + caseName(entry.component));
        reset->setAccessibleName(tr("Reset %1…").arg(entry.displayName));
        FocusKeeper::neverStandIn(reset);
        // The component is copied into the lambda, so each button keeps its own store, unaffected
        // by later rebuilds.
        const PersistenceComponent component = entry.component;
        connect(reset, &QPushButton::clicked, this, [this, component] { askToReset(component); });
        row->addWidget(reset, 0, Qt::AlignTop);
        m_cards->addWidget(card);
    }
    const std::optional<QString> error = m_controller.errorLine();
    // With no error, the label is emptied and the whole row, icon included, is hidden.
    m_error->setText(error.value_or(QString()));
    m_errorRow->setVisible(error.has_value());
}

void PersistenceRecoveryView::askToReset(PersistenceComponent component)
{
    // One confirmation at a time: while a box is open, another Reset… click is ignored.
    if (m_confirmation)
        return;
    m_controller.askToReset(component);
    const PersistenceRecoveryController::Confirmation text = m_controller.confirmation();
    QMessageBox* box = SetupWidgets::confirmationBox(QMessageBox::Warning, text.title, text.message, this);
    // The box deletes itself on close, and the QPointer in m_confirmation turns null with it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal and shown with open(), so this call returns at once and the answer arrives
    // through the signals connected below.
    box->setWindowModality(Qt::WindowModal);
    QPushButton* reset = SetupWidgets::addAnswers(box, tr("Reset"), QMessageBox::DestructiveRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, reset](QAbstractButton* button) {
        // Only the added Reset button confirms; any other button cancels the pending reset.
        if (button == reset)
            m_controller.confirm();
        else
            m_controller.cancel();
    });
    // Closed by either button: the next "Reset…" may ask again at once, even before this box is
    // deleted.
    connect(box, &QMessageBox::finished, this, [this] {
        // finished fires however the box closed, so the pending reset is cleared even without a
        // button. After a confirm this changes nothing, since confirm already cleared it.
        m_controller.cancel();
        m_confirmation.clear();
    });
    m_confirmation = box;
    box->open();
}

} // namespace quorvane
