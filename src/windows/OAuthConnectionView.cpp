#include "windows/OAuthConnectionView.h"

#include "windows/ButtonTitleRoom.h"
#include "windows/DesktopKeys.h"
#include "windows/FocusRing.h"
#include "windows/OAuthConnectionController.h"
#include "windows/ReadingOrderTabs.h"
#include "windows/SetupWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {

using namespace SetupWidgets;
using WindowStyle::TextSize;

OAuthConnectionView::OAuthConnectionView(CalendarAccountsModel& model, RemoteOAuthConnectionRequest request,
                                         QWidget* parent)
    : QDialog(parent), m_controller(new OAuthConnectionController(model, request, this))
{
    setWindowTitle(m_controller->title());
    setModal(true);
    setFixedWidth(520);
    new FocusRing(this);
    new ButtonTitleRoom(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(iconLabel(symbol(QStringLiteral("person-plus"), symbolColor(this)), 24, this));
    auto* title = new QLabel(m_controller->title(), this);
    title->setFont(WindowStyle::font(this, TextSize::title, QFont::DemiBold));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    m_explanation = WindowStyle::label(m_controller->explanation(), this);
    layout->addWidget(m_explanation);

    if (m_controller->showsClientIDField()) {
        m_clientID = new QLineEdit(m_controller->clientID(), this);
        m_clientID->setPlaceholderText(tr("OAuth client ID"));
        m_clientID->setAccessibleName(tr("OAuth client ID"));
        connect(m_clientID, &QLineEdit::textChanged, m_controller, &OAuthConnectionController::setClientID);
        layout->addWidget(m_clientID);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (m_controller->showsSetupLink()) {
        QPushButton* link = SetupWidgets::linkButton(tr("Open setup instructions"), this);
        connect(link, &QPushButton::clicked, m_controller, &OAuthConnectionController::openSetupInstructions);
        buttons->addWidget(link);
    }
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &OAuthConnectionView::reject);
    buttons->addWidget(cancel);
    m_primary = new QPushButton(this);
    makeDefault(m_primary);
    connect(m_primary, &QPushButton::clicked, m_controller, &OAuthConnectionController::connect);
    buttons->addWidget(m_primary);
    // Return on Cancel cancels; from the client id field it connects.
    new DesktopKeys(this, [this] { return m_primary; });
    new ReadingOrderTabs(this);

    m_waiting = new QWidget(this);
    auto* waitingRow = new QHBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_waiting);
    spinner->setRange(0, 0);
    spinner->setFixedWidth(80);
    spinner->setMaximumHeight(10);
    spinner->setTextVisible(false);
    waitingRow->addWidget(spinner);
    m_waitingText = WindowStyle::label(m_controller->waitingText(), m_waiting, TextSize::callout);
    waitingRow->addWidget(m_waitingText, 1);
    layout->addWidget(m_waiting);

    m_error = WindowStyle::label(QString(), this, TextSize::caption, false);
    WindowStyle::setTextColor(m_error, WindowStyle::errorColor());
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_error);
    // The buttons close the sheet, below what it is waiting for or what went wrong.
    layout->addLayout(buttons);

    connect(m_controller, &OAuthConnectionController::changed, this, &OAuthConnectionView::redraw);
    // Return while a sign-in runs or with a blank id does nothing: the controller refuses it.
    connect(m_controller, &OAuthConnectionController::dismissRequested, this, &QDialog::accept);
    // The sheet belongs to the window it stands over: closing that window dismisses it.
    if (parent)
        parent->window()->installEventFilter(this);
    redraw();
}

OAuthConnectionView::~OAuthConnectionView() = default;

void OAuthConnectionView::redraw()
{
    if (m_clientID) {
        m_clientID->setEnabled(!m_controller->isWorking());
        if (m_clientID->text() != m_controller->clientID())
            m_clientID->setText(m_controller->clientID());
    }
    m_primary->setVisible(m_controller->showsPrimaryButton());
    m_primary->setText(m_controller->primaryTitle());
    m_primary->setEnabled(m_controller->isPrimaryEnabled());
    m_waiting->setVisible(m_controller->showsWaitingIndicator());
    const std::optional<QString> error = m_controller->connectionError();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    // The height the wrapped texts need at the sheet's fixed width. (adjustSize would measure them
    // at the width they would like, wider than the sheet with a large font, and cut them short.)
    layout()->activate();
    resize(width(), layout()->totalHeightForWidth(width()));
}

void OAuthConnectionView::done(int result)
{
    // Every dismissal ends here: Cancel, Escape and the close button reject, success accepts,
    // and a presenter closes the sheet through either. Give up the sign-in, then close.
    m_controller->disappeared();
    QDialog::done(result);
}

bool OAuthConnectionView::eventFilter(QObject* watched, QEvent* event)
{
    // The window the sheet stands over was closed or hidden by the program. A window manager
    // minimising it hides it spontaneously, and the sheet stays with its sign-in.
    if (event->type() == QEvent::Hide && !event->spontaneous()) {
        if (isVisible())
            reject();
        else
            m_controller->disappeared();
    }
    return QDialog::eventFilter(watched, event);
}

void OAuthConnectionView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_controller->appeared();
    }
}

} // namespace quorvane
