/*
 * Lays out the About window as one centred column: symbol, name, version, description, caption,
 * the link row and a failure label under it. Each link button hands its address to the injected
 * open coroutine, and the outcome is written to the failure label, which is cleared on success.
 * The label's height is fixed to the tallest message any link could produce at the current width,
 * and recomputed on every resize, so a message appearing never shifts the window's layout. The
 * failure texts and margins must be gathered before keepFailureRoom first runs.
 */
#include "windows/AboutView.h"

#include "platform/DesktopOpenError.h"
#include "windows/AboutContent.h"
#include "windows/ButtonTitleRoom.h"
#include "windows/FocusRing.h"
#include "windows/ReadingOrderTabs.h"
#include "windows/SetupPalette.h"
#include "windows/SetupWidgets.h"
#include "windows/WindowStyle.h"
#include "windows/WindowTasks.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {

namespace {

QLabel* centred(QLabel* label)
{
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

AboutView::AboutView(const std::optional<QVariantMap>& infoDictionary,
                     std::function<std::optional<QUrl>(const QString& key)> linkURL,
                     std::function<QCoro::Task<bool>(QUrl)> open, QWidget* parent)
    : QWidget(parent), m_open(std::move(open))
{
    using WindowStyle::TextSize;
    setMinimumSize(420, 280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(36, 28, 36, 28);
    column->setSpacing(12);
    column->addStretch(1);

    column->addWidget(SetupWidgets::clockSymbol(72, this), 0, Qt::AlignHCenter);

    auto* name = centred(WindowStyle::label(tr("Quorvane"), this, TextSize::title, false));
    name->setFont(WindowStyle::font(this, TextSize::title, QFont::Bold));
    column->addWidget(name);

    auto* version = centred(WindowStyle::label(AboutContent::versionText(infoDictionary), this));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(version);

    auto* description = centred(WindowStyle::label(AboutContent::description(), this));
    // At most 350 wide in the narrowest window; the margins keep the label's height-for-width
    // layout intact, which an alignment flag would not.
    description->setContentsMargins(19, 0, 19, 0);
    column->addWidget(description);

    auto* caption = centred(WindowStyle::label(AboutContent::caption(), this, TextSize::caption, false));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(caption->font().pointSizeF());
    caption->setFont(mono);
    WindowStyle::setTextColor(caption,
                              WindowStyle::standingOut(SetupPalette::accent(), palette(), WindowStyle::textContrast));
    column->addWidget(caption);

    addLinkRow(column, AboutContent::linkRow(linkURL));
    // A link that did not open is said under the row, with its address to copy, in room kept
    // for it.
    m_failure = WindowStyle::label(QString(), this, TextSize::caption, false);
    m_failure->setAlignment(Qt::AlignHCenter);
    WindowStyle::setTextColor(m_failure, WindowStyle::errorColor());
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The label is hidden when no link row was added, since no failure can then be shown; this
    // relies on addLinkRow having filled m_failureTexts above.
    m_failure->setVisible(!m_failureTexts.isEmpty());
    column->addWidget(m_failure);
    column->addStretch(1);
    // Taken once all widgets are added. keepFailureRoom subtracts it from the window width to get
    // the wrapping width: 420 minimum less 36 plus 36 gives 348.
    m_failureMargins = column->contentsMargins().left() + column->contentsMargins().right();
    keepFailureRoom();
    new FocusRing(this);
    new ButtonTitleRoom(this);
    new ReadingOrderTabs(this);
}

void AboutView::addLinkRow(QVBoxLayout* column, const QList<AboutContent::ProductLink>& links)
{
    // No links means no row and no failure texts, so the failure label stays hidden with zero
    // height.
    if (links.isEmpty())
        return;
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addStretch(1);
    for (const AboutContent::ProductLink& link : links) {
        QPushButton* button = SetupWidgets::linkButton(link.title, this);
        button->setFont(WindowStyle::font(this, WindowStyle::TextSize::caption));
        button->setToolTip(link.url.toString());
        const QUrl url = link.url;
        // The address is captured by value because links is a temporary list that does not outlive
        // this call.
        connect(button, &QPushButton::clicked, this, [this, url] { openLink(url); });
        // Each link's possible failure message is kept so that keepFailureRoom can reserve room
        // for the longest of them.
        m_failureTexts.append(DesktopOpenError::webAddressNotOpened(url).message());
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
}

void AboutView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    keepFailureRoom();
}

void AboutView::keepFailureRoom()
{
    const QFontMetrics metrics(m_failure->font());
    // Before the window is laid out, at its narrowest.
    const int width = std::max(1, std::max(this->width(), minimumWidth()) - m_failureMargins);
    int room = 0;
    // Each message is wrapped at the label's width inside a practically unbounded rectangle, and
    // the tallest result becomes the fixed height.
    for (const QString& text : std::as_const(m_failureTexts))
        room = std::max(room, metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height());
    // Skipped when nothing changed, so a resize does not request a new layout for the same height.
    if (m_failure->height() != room || m_failure->minimumHeight() != room)
        m_failure->setFixedHeight(room);
}

void AboutView::openLink(const QUrl& url)
{
    // Without an opener, every click reports the failure immediately.
    if (!m_open) {
        m_failure->setText(DesktopOpenError::webAddressNotOpened(url).message());
        return;
    }
    // The open runs detached; showWhetherOpened reports its result when it completes.
    runDetached(showWhetherOpened(this, m_open(url), url));
}

QCoro::Task<void> AboutView::showWhetherOpened(QPointer<AboutView> self, QCoro::Task<bool> opening, QUrl url)
{
    // The view is held through a QPointer because the window may be closed before opening
    // finishes, in which case the task ends without touching it.
    const bool opened = co_await std::move(opening);
    if (!self)
        co_return;
    self->m_failure->setText(opened ? QString() : DesktopOpenError::webAddressNotOpened(url).message());
}

// Returns what the failure label currently shows, which is empty when no open has failed or the
// last one succeeded.
QString AboutView::failureText() const
{
    return m_failure->text();
}

} // namespace quorvane
