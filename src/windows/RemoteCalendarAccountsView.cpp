/*
 * Builds the accounts block as three cards in a row (Google, Microsoft and the desktop calendar)
 * and rebuilds them from the controller on every changed signal. Each redraw first sets the
 * failure line from the controller, then replaces the cards, then schedules presentPendingDialogs.
 * That pass opens the sign-in sheet or the disconnect confirmation the controller has pending.
 * Button clicks call straight back into the controller, which changes its state and emits changed,
 * closing the loop.
 */
#include "windows/RemoteCalendarAccountsView.h"

#include "windows/CalendarAccountsModel.h"
#include "windows/FocusKeeper.h"
#include "windows/OAuthConnectionView.h"
#include "windows/RemoteCalendarAccountsController.h"
#include "windows/SetupWidgets.h"
#include "windows/WindowTeardown.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

using namespace SetupWidgets;
using WindowStyle::TextSize;

namespace {

QLabel* statusIcon(bool good, QWidget* parent)
{
    // A check in the positive colour for a usable account or a connected calendar, otherwise an
    // exclamation mark in the caution colour, drawn at 14 pixels.
    return iconLabel(good ? symbol(QStringLiteral("checkmark-circle-fill"), positiveColor(parent))
                          : symbol(QStringLiteral("exclamationmark-circle-fill"), cautionColor(parent)),
                     14, parent);
}

// The pictures of the three cards in a row, in one style: Google, Outlook, the desktop calendar.
QIcon cardSymbol(int card, const QWidget* parent)
{
    // The whole row is built on each call so all three pictures come out alike. Card 0 is Google,
    // 1 Outlook and 2 the desktop calendar.
    return symbolRow({{QStringLiteral("goa-account-google"), QStringLiteral("g-circle")},
                      {QStringLiteral("goa-account-msn"), QStringLiteral("envelope-circle")},
                      {QStringLiteral("x-office-calendar"), QStringLiteral("calendar-circle")}},
                     symbolColor(parent))
        .at(card);
}

} // namespace

RemoteCalendarAccountsView::RemoteCalendarAccountsView(CalendarAccountsModel& model, QWidget* parent, Failures failures)
    : QWidget(parent), m_controller(new RemoteCalendarAccountsController(model, this))
{
    // Only a block built with toldHere shows failures under its cards. The default leaves them to
    // the page.
    m_controller->setTellsOwnFailures(failures == Failures::toldHere);
    setObjectName(QStringLiteral("accountsPanel"));
    // The panel's shade goes into its palette, not a style sheet: a style sheet would recolour the
    // palette when the panel is first shown, and the cards of every later redraw, which take
    // their fill from it, would lose their look.
    QPalette shaded = palette();
    // The shade is derived from the inherited window colour, so it follows both light and dark
    // palettes.
    shaded.setColor(QPalette::Window, palette().color(QPalette::Window).darker(104));
    setPalette(shaded);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(8);
    auto* headline = new QLabel(tr("Accounts"), this);
    headline->setFont(WindowStyle::font(this, TextSize::body, QFont::DemiBold));
    layout->addWidget(headline);
    m_cards = new QHBoxLayout;
    m_cards->setSpacing(10);
    layout->addLayout(m_cards);
    m_failure = WindowStyle::label(QString(), this, TextSize::caption, false);
    m_failure->setObjectName(QStringLiteral("accountsFailure"));
    WindowStyle::setTextColor(m_failure, WindowStyle::errorColor());
    // Selectable so the failure text can be copied.
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_failure->hide();
    layout->addWidget(m_failure);
    connect(m_controller, &RemoteCalendarAccountsController::changed, this, &RemoteCalendarAccountsView::redraw);
    redraw();
}

RemoteCalendarAccountsView::~RemoteCalendarAccountsView()
{
    // Going, the view draws nothing more.
    disconnect(m_controller, nullptr, this, nullptr);
    // Only a failure this block claimed is dismissed. A line that belongs to the page is left
    // alone.
    if (m_controller->ownFailure())
        m_controller->model().dismissLastError();
}

QString RemoteCalendarAccountsView::failureText() const
{
    return m_failure->isHidden() ? QString() : m_failure->text();
}

void RemoteCalendarAccountsView::redraw()
{
    if (WindowTeardown::isUnderway(this))
        return;
    const std::optional<QString> failure = m_controller->ownFailure();
    m_failure->setText(failure.value_or(QString()));
    m_failure->setAccessibleName(failure.value_or(QString()));
    // With no failure the label is hidden and its text emptied, so failureText returns an empty
    // string.
    m_failure->setVisible(failure.has_value());
    // The wrapped line's height at the block's width, which a sheet's layout then makes room for.
    const QMargins margins = layout()->contentsMargins();
    // Kept at least one pixel, because before the first layout the width can be smaller than the
    // margins. Example: width 20 with margins 16 and 16 gives -12, which is raised to 1.
    const int width = std::max(1, this->width() - margins.left() - margins.right());
    m_failure->setMinimumHeight(failure ? m_failure->heightForWidth(width) : 0);
    // The cards are rebuilt whole rather than updated, so every control shows the controller's
    // state as of this redraw.
    clear(m_cards);
    // An equal stretch of 1 makes the three cards share the row's width. Top alignment keeps a
    // card with more accounts from stretching the others.
    m_cards->addWidget(providerCard(0), 1, Qt::AlignTop);
    m_cards->addWidget(providerCard(1), 1, Qt::AlignTop);
    m_cards->addWidget(calendarAppCard(), 1, Qt::AlignTop);
    // Dialogs open after the redraw has finished, never from inside it.
    QTimer::singleShot(0, this, &RemoteCalendarAccountsView::presentPendingDialogs);
}

QWidget* RemoteCalendarAccountsView::providerCard(int index)
{
    // Indexes 0 and 1 follow the controller's providers array, Google then Microsoft. The picture
    // choice below assumes the same order.
    const RemoteCalendarProviderKind provider = RemoteCalendarAccountsController::providers[index];
    const bool google = provider == RemoteCalendarProviderKind::google;
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    QFrame* card = SetupWidgets::card(layout, this);
    card->setMinimumHeight(110);
    layout->addLayout(
        titleRow(RemoteCalendarAccountsController::providerTitle(provider), cardSymbol(google ? 0 : 1, card), card));

    const QList<RemoteCalendarAccountMetadata> accounts = m_controller->accounts(provider);
    if (accounts.isEmpty())
        layout->addWidget(WindowStyle::label(tr("Not connected"), card, TextSize::caption));
    for (const RemoteCalendarAccountMetadata& account : accounts)
        layout->addLayout(accountRow(account, card));

    auto* button = new QPushButton(m_controller->connectButtonTitle(provider), card);
    // The object name is fixed per provider, so the button can be found again after a redraw
    // replaces it.
    button->setObjectName(google ? QStringLiteral("connect:google") : QStringLiteral("connect:microsoft"));
    // The accessible name adds the provider, for example "Google: Connect…", because the button
    // title alone is the same on both cards.
    button->setAccessibleName(QStringLiteral("%1: %2").arg(RemoteCalendarAccountsController::providerTitle(provider),
                                                           m_controller->connectButtonTitle(provider)));
    button->setAutoDefault(false);
    // Disabled on both cards while any model connect or account change runs, or while a client id
    // is being read.
    button->setEnabled(m_controller->isConnectEnabled());
    connect(button, &QPushButton::clicked, this, [this, provider] { m_controller->beginConnection(provider); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(5);
    if (m_controller->showsProgress(provider)) {
        auto* busy = new QProgressBar(card);
        // A range of 0 to 0 makes the bar an indeterminate busy indicator. It appears only on the
        // card whose provider is being prepared.
        busy->setRange(0, 0);
        busy->setFixedSize(24, 8);
        busy->setTextVisible(false);
        buttonRow->addWidget(busy);
    }
    buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    // The stretch pushes the button row to the bottom, so the buttons line up across cards of
    // different heights.
    layout->addStretch(1);
    layout->addLayout(buttonRow);
    return card;
}

QBoxLayout* RemoteCalendarAccountsView::accountRow(const RemoteCalendarAccountMetadata& account, QWidget* card)
{
    const bool usable = m_controller->isUsable(account);
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    row->addWidget(statusIcon(usable, card), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    // The provider's names are the account's own text, never markup.
    auto* name = new QLabel(card);
    name->setTextFormat(Qt::PlainText);
    name->setFont(WindowStyle::font(card, TextSize::caption));
    // The visible name is cut at 150 pixels with an ellipsis. The tooltip carries the whole name.
    name->setText(fontMetrics().elidedText(account.displayLabel(), Qt::ElideRight, 150));
    // convertFromPlainText escapes the name, so a tooltip that is read as rich text still shows it
    // literally.
    name->setToolTip(Qt::convertFromPlainText(account.displayLabel(), Qt::WhiteSpaceNormal));
    column->addWidget(name);
    if (!usable) {
        QLabel* reconnect = WindowStyle::label(tr("Reconnect required"), card, TextSize::caption, false);
        WindowStyle::setTextColor(reconnect, WindowStyle::warningColor());
        column->addWidget(reconnect);
    }
    row->addLayout(column, 1);
    row->addSpacing(4);
    auto* disconnect = new QToolButton(card);
    // The cards are drawn anew on every change: their controls' names find them again.
    disconnect->setObjectName(QStringLiteral("disconnect:") + account.id.toString(QUuid::WithoutBraces));
    disconnect->setIcon(symbol(QStringLiteral("xmark-circle"), symbolColor(card)));
    disconnect->setAutoRaise(true);
    FocusKeeper::neverStandIn(disconnect);
    disconnect->setToolTip(
        Qt::convertFromPlainText(RemoteCalendarAccountsController::disconnectHelp(account), Qt::WhiteSpaceNormal));
    disconnect->setAccessibleName(RemoteCalendarAccountsController::disconnectHelp(account));
    // Unlike connecting, disconnecting is blocked only while the model itself is busy, not during
    // a client-id lookup.
    disconnect->setEnabled(m_controller->isDisconnectEnabled());
    // The account is captured by value, so the click asks about the account as drawn, even if the
    // list changes first.
    connect(disconnect, &QToolButton::clicked, this, [this, account] { m_controller->requestDisconnect(account); });
    row->addWidget(disconnect);
    return row;
}

QWidget* RemoteCalendarAccountsView::calendarAppCard()
{
    // Read once per redraw. The click handler keeps this copy, so the button performs the action
    // its title showed.
    const CalendarAppAccountPresentation presentation = m_controller->calendarAppPresentation();
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    QFrame* card = SetupWidgets::card(layout, this);
    card->setMinimumHeight(110);
    layout->addLayout(titleRow(tr("Desktop Calendar"), cardSymbol(2, card), card));
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    if (presentation.showsStatusIcon)
        row->addWidget(statusIcon(presentation.isConnected, card));
    QLabel* status = WindowStyle::label(presentation.status, card, TextSize::caption, !presentation.isConnected);
    row->addWidget(status, 1);
    layout->addLayout(row);
    layout->addStretch(1);
    auto* button = new QPushButton(presentation.actionTitle, card);
    button->setObjectName(QStringLiteral("calendarApp"));
    button->setAccessibleName(tr("Desktop Calendar: %1").arg(presentation.actionTitle));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this,
            [this, presentation] { m_controller->performCalendarAppAction(presentation); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    return card;
}

void RemoteCalendarAccountsView::presentPendingDialogs()
{
    if (WindowTeardown::isUnderway(this))
        return;
    // A request opens a sheet only when none is open. m_sheet empties itself when the sheet is
    // deleted on close.
    if (const auto request = m_controller->connectionRequest(); request && !m_sheet) {
        m_sheet = new OAuthConnectionView(m_controller->model(), *request, window());
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Closing the sheet clears the controller's request, so the next redraw does not open it
        // again.
        connect(m_sheet, &QDialog::finished, m_controller, &RemoteCalendarAccountsController::connectionSheetClosed);
        m_sheet->open();
    }
    // Every redraw schedules this pass, so without m_confirming a pending account would open a
    // second confirmation while the first is still up.
    if (const auto account = m_controller->accountToDisconnect(); account && !m_confirming) {
        m_confirming = true;
        openConfirmation(QMessageBox::Warning, tr("Disconnect calendar account?"),
                         RemoteCalendarAccountsController::disconnectMessage(*account), tr("Disconnect"),
                         QMessageBox::DestructiveRole, this, [this](bool confirmed) {
                             // Cleared before the controller is told, because its changed signal
                             // redraws and runs this pass again. That pass must find the pending
                             // account gone and the flag down.
                             m_confirming = false;
                             m_controller->finishDisconnectConfirmation(confirmed);
                         });
    }
}

} // namespace quorvane
