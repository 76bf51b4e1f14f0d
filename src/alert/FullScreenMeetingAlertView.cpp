#include "alert/FullScreenMeetingAlertView.h"

#include "alert/AlertButton.h"
#include "alert/AlertLayoutMetrics.h"
#include "alert/AlertPalette.h"
#include "alert/AlertStatusText.h"
#include "alert/AlertSymbol.h"
#include "alert/MeetingAlertCard.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {
namespace {

// The "MEETING CHECK-IN" capsule: the bell symbol and the text, ink on teal.
class HeaderPill final : public QWidget {
public:
    explicit HeaderPill(QWidget* parent) : QWidget(parent)
    {
        m_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        m_font.setPixelSize(13);
        m_font.setWeight(QFont::Bold);
        m_font.setLetterSpacing(QFont::AbsoluteSpacing, 1.8);
        m_text = QCoreApplication::translate("FullScreenMeetingAlertView", "MEETING CHECK-IN");
        setAccessibleName(m_text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(m_font);
        return QSize(metrics.horizontalAdvance(m_text) + metrics.height() + 9 + 2 * 16, metrics.height() + 2 * 9);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AlertPalette::teal());
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const QFontMetrics metrics(m_font);
        const int symbol = metrics.height();
        painter.drawPixmap(QPointF(16, (height() - symbol) / 2.0),
                           alertSymbol(QStringLiteral("bell-waves"), AlertPalette::ink(), symbol, devicePixelRatioF()));
        painter.setFont(m_font);
        painter.setPen(AlertPalette::ink());
        painter.drawText(QRect(16 + symbol + 9, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QFont m_font;
    QString m_text;
};

QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AlertPalette::muted());
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// What went wrong with an action taken on the alert, hidden until there is something. The text
// can be selected and copied: it may carry an address the user has to open some other way. A
// click gives it the keyboard for copying; Tab passes it by, from control to control.
QLabel* failureLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::ClickFocus);
    QFont font = label->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AlertPalette::coral());
    palette.setColor(QPalette::Highlight, AlertPalette::cream());
    palette.setColor(QPalette::HighlightedText, AlertPalette::ink());
    label->setPalette(palette);
    return label;
}

} // namespace

FullScreenMeetingAlertView::FullScreenMeetingAlertView(QList<MeetingOccurrence> meetings,
                                                       AppAlertPresenting::ActionHandler onAction, Clock now,
                                                       SettingsSource settings, QWidget* parent)
    : QWidget(parent), m_meetings(std::move(meetings)), m_onAction(std::move(onAction)), m_now(std::move(now)),
      m_settings(std::move(settings))
{
    setAutoFillBackground(false);
    // The page is no stop of its own: every Tab stop is a control that shows its focus ring.
    // Return and Escape reach the page from whichever control has the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(tr("Meeting reminder"));

    QWidget* page = buildScrollingPage();
    m_column = new QVBoxLayout(page);
    m_column->addStretch(1);
    m_column->addWidget(buildHeader(page), 0, Qt::AlignHCenter);
    m_column->addWidget(buildCards(page), 0, Qt::AlignHCenter);
    m_column->addWidget(buildSnoozeRow(page), 0, Qt::AlignHCenter);
    m_column->addStretch(1);

    for (auto* button : findChildren<AlertButton*>())
        connect(button, &AlertButton::keyboardMovedHereByUser, this, [this] { m_keyboardChosenByUser = true; });

    // Carries the spoken announcement; one pixel, so assistive technologies take it as shown.
    m_announcement = new QLabel(this);
    m_announcement->setGeometry(0, 0, 1, 1);

    m_tick.setInterval(1000);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &FullScreenMeetingAlertView::refresh);
    // The status lines take this moment's texts; the page is laid out once it has its size (the
    // screen's), which it learns from its first resize, before it is first drawn.
    refresh();
}

QWidget* FullScreenMeetingAlertView::buildScrollingPage()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page scrolls with the wheel; the keyboard goes from control to control.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown only where the page does not fit its screen; then it must be seen on the dark page.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: rgba(245, 242, 232, 0.10); width: 14px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: rgba(245, 242, 232, 0.62); border-radius: 5px; min-height: 48px;"
        " margin: 2px 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    scroll->setWidgetResizable(true);
    // Everything above the backdrop is see-through, so the backdrop shows behind the page.
    QPalette clear = scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(clear);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setPalette(clear);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setPalette(clear);
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    return page;
}

QWidget* FullScreenMeetingAlertView::buildHeader(QWidget* page)
{
    auto* header = new QWidget(page);
    m_headerBlock = header;
    m_header = new QVBoxLayout(header);
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->addWidget(new HeaderPill(header), 0, Qt::AlignHCenter);
    m_title = new QLabel(FullScreenAlertPage::title(m_meetings, m_now()), header);
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title->setTextFormat(Qt::PlainText);
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, AlertPalette::cream());
    m_title->setPalette(titlePalette);
    m_header->addWidget(m_title, 0, Qt::AlignHCenter);
    m_failure = failureLabel(header);
    m_header->addWidget(m_failure, 0, Qt::AlignHCenter);
    return header;
}

QWidget* FullScreenMeetingAlertView::buildCards(QWidget* page)
{
    m_cardsArea = new QWidget(page);
    m_grid = new QGridLayout(m_cardsArea);
    m_grid->setContentsMargins(0, 0, 0, 0);
    const auto primary = FullScreenAlertPage::primaryMeetingIndex(m_meetings);
    const auto handOn = [this](const FullScreenAlertAction& action) { m_onAction(action); };
    for (qsizetype i = 0; i < m_meetings.size(); ++i)
        m_cards.append(new MeetingAlertCard(m_meetings[i], primary == i, handOn, m_cardsArea));
    return m_cardsArea;
}

QWidget* FullScreenMeetingAlertView::buildSnoozeRow(QWidget* page)
{
    auto* actions = new QWidget(page);
    auto* actionsLayout = new QVBoxLayout(actions);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(14);
    actionsLayout->addWidget(captionLabel(tr("REMIND ME AGAIN"), actions));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    const auto identities = FullScreenAlertPage::identities(m_meetings);
    for (const auto& snooze : FullScreenAlertPage::snoozeButtons()) {
        auto* button = new AlertButton(AlertButton::Style::secondary, snooze.title, {}, actions);
        button->setAccessibleDescription(snooze.hint);
        const auto option = snooze.option;
        connect(button, &QPushButton::clicked, this,
                [this, identities, option] { m_onAction(FullScreenAlertAction::snooze(identities, option)); });
        m_snoozeButtons.append(button);
        row->addWidget(button);
    }
    m_dismiss = new AlertButton(AlertButton::Style::dismiss, FullScreenAlertPage::dismissTitle(), {}, actions);
    m_dismiss->setAccessibleDescription(FullScreenAlertPage::dismissHint());
    connect(m_dismiss, &QPushButton::clicked, this,
            [this, identities] { m_onAction(FullScreenAlertAction::dismiss(identities)); });
    row->addWidget(m_dismiss);
    actionsLayout->addLayout(row);
    return actions;
}

AlertButton* FullScreenMeetingAlertView::snoozeButton(FullScreenAlertSnooze option) const
{
    const auto index = static_cast<qsizetype>(option);
    return index < m_snoozeButtons.size() ? m_snoozeButtons[index] : nullptr;
}

void FullScreenMeetingAlertView::refresh()
{
    const Date now = m_now();
    const auto settings = m_settings ? m_settings() : AlertAccessibilitySettings{};
    const bool settingsChanged = settings != m_current;
    m_current = settings;
    bool heightChanged = false;
    for (auto* card : std::as_const(m_cards))
        heightChanged = card->refresh(now, settings) || heightChanged;
    // The title follows the meetings: once all of them have started, it says so.
    if (const QString title = FullScreenAlertPage::title(m_meetings, now); title != m_title->text()) {
        m_title->setText(title);
        heightChanged = true;
    }
    // A status line that took another line makes its card, and so its row and the page, taller:
    // the page fits itself to the screen again.
    if (heightChanged)
        layOut();
    if (auto* untilStart = snoozeButton(FullScreenAlertSnooze::untilStart)) {
        const bool enabled = FullScreenAlertPage::hasUpcomingMeeting(m_meetings, now);
        // The toolkit would hand the keyboard of a disabled button to the next one, Dismiss.
        if (!enabled && window()->focusWidget() == untilStart)
            giveKeyboardToDefault();
        untilStart->setEnabled(enabled);
    }
    for (auto* button : std::as_const(m_snoozeButtons))
        button->setIncreasedContrast(settings.increasedContrast);
    if (settingsChanged)
        update();
}

QWidget* FullScreenMeetingAlertView::initialFocusControl() const
{
    for (const auto* card : m_cards) {
        if (card->isPrimary() && card->joinButton())
            return card->joinButton();
    }
    return nullptr;
}

void FullScreenMeetingAlertView::giveKeyboardToDefault()
{
    m_keyboardChosenByUser = false;
    // Without a Join the keyboard is on the alert itself, where only Escape and Tab answer: the
    // window takes it, whatever its focus policy, so that the toolkit puts it on no button.
    if (QWidget* control = initialFocusControl())
        control->setFocus(Qt::OtherFocusReason);
    else
        window()->setFocus(Qt::OtherFocusReason);
}

AlertButton* FullScreenMeetingAlertView::controlWidget(const AlertControl& control) const
{
    switch (control.kind) {
    case AlertControl::Kind::snooze:
        return control.snooze ? snoozeButton(*control.snooze) : nullptr;
    case AlertControl::Kind::dismiss:
        return m_dismiss;
    case AlertControl::Kind::join:
    case AlertControl::Kind::exclude:
        break;
    }
    for (const auto* card : m_cards) {
        if (card->meeting().identity == control.meeting)
            return control.kind == AlertControl::Kind::join ? card->joinButton() : card->excludeButton();
    }
    return nullptr;
}

QList<AlertControl> FullScreenMeetingAlertView::controls() const
{
    QList<AlertControl> controls;
    for (const auto* card : m_cards) {
        for (const auto kind : {AlertControl::Kind::join, AlertControl::Kind::exclude})
            controls.append(AlertControl{.kind = kind, .meeting = card->meeting().identity, .snooze = std::nullopt});
    }
    for (const auto& snooze : FullScreenAlertPage::snoozeButtons())
        controls.append(
            AlertControl{.kind = AlertControl::Kind::snooze, .meeting = std::nullopt, .snooze = snooze.option});
    controls.append(AlertControl{});
    return controls;
}

std::optional<AlertControl> FullScreenMeetingAlertView::focusedControl() const
{
    const QWidget* focused = focusWidget();
    for (const AlertControl& control : controls()) {
        if (focused && controlWidget(control) == focused)
            return control;
    }
    return std::nullopt;
}

std::optional<AlertControl> FullScreenMeetingAlertView::userChosenControl() const
{
    return m_keyboardChosenByUser ? focusedControl() : std::nullopt;
}

bool FullScreenMeetingAlertView::focusControl(const AlertControl& control)
{
    AlertButton* widget = controlWidget(control);
    // Only a control that can take the keyboard takes it: the keyboard stays where it was rather
    // than land on whatever the toolkit would pass it on to.
    if (!widget || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus))
        return false;
    // The control the alert opens with is its own choice, whoever acted with it last.
    if (widget == initialFocusControl()) {
        giveKeyboardToDefault();
        return true;
    }
    widget->setFocus(Qt::OtherFocusReason);
    m_keyboardChosenByUser = true;
    return true;
}

void FullScreenMeetingAlertView::setControlsLive(bool live)
{
    for (auto* button : findChildren<AlertButton*>())
        button->setLive(live);
}

bool FullScreenMeetingAlertView::activatePrimary()
{
    for (auto* card : std::as_const(m_cards)) {
        if (card->isPrimary() && card->joinButton()) {
            card->joinButton()->click();
            return true;
        }
    }
    return false;
}

void FullScreenMeetingAlertView::showFailure(const QString& text)
{
    m_failure->setText(text);
    m_failure->setAccessibleName(text);
    layOut();
    announce(text);
}

QString FullScreenMeetingAlertView::failureText() const
{
    return m_failure->text();
}

void FullScreenMeetingAlertView::announce(const QString& text)
{
    m_announcement->setText(text);
    m_announcement->setAccessibleName(text);
    QAccessibleEvent event(m_announcement, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void FullScreenMeetingAlertView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    settleLayout();
    m_tick.start();
}

void FullScreenMeetingAlertView::settleLayout()
{
    // The cards, the grid and the page ask for their sizes for the panel's size through posted
    // layout requests, which would otherwise be handled after the window is mapped: its first
    // frame would show the cards on top of each other and the snooze row too low. They are
    // handled now, while the panel is being shown and before its window is mapped; each pass
    // may ask the enclosing layout for another.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void FullScreenMeetingAlertView::hideEvent(QHideEvent* event)
{
    // A withheld or dismissed alert needs no redraws, and a dismissed one must not read the
    // clock again while it waits to be deleted.
    m_tick.stop();
    QWidget::hideEvent(event);
}

void FullScreenMeetingAlertView::keyPressEvent(QKeyEvent* event)
{
    // Return reaches the page only where no button has the keyboard: it joins the primary
    // meeting, with or without modifiers, and without one does nothing.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && activatePrimary())
        return;
    QWidget::keyPressEvent(event);
}

void FullScreenMeetingAlertView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void FullScreenMeetingAlertView::layOut()
{
    // The first fit step at which the whole page, the snooze row included, fits the screen.
    // Only when even the last does not (a screen smaller than any the alert is made for, or many
    // meetings at once) does the page scroll, with its scroll bar in sight.
    const auto steps = AlertLayoutMetrics::fitSteps();
    for (const AlertFitStep& step : steps) {
        layOutWith(AlertLayoutMetrics::forPanel(size(), step), width());
        if (pageHeight() <= height()) {
            m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            return;
        }
    }
    const int scrollBar = m_scroll->verticalScrollBar()->sizeHint().width();
    layOutWith(AlertLayoutMetrics::forPanel(size(), steps.constLast()), width() - scrollBar);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void FullScreenMeetingAlertView::layOutWith(const AlertLayoutMetrics& metrics, int pageWidth)
{
    const int side = static_cast<int>(metrics.sideMargin);
    const int vertical = static_cast<int>(metrics.verticalMargin);
    m_column->setContentsMargins(side, vertical, side, vertical);
    m_column->setSpacing(static_cast<int>(metrics.columnSpacing));
    m_header->setSpacing(static_cast<int>(metrics.headerSpacing));

    const int available = std::max(0, pageWidth - 2 * side);
    // A fixed width lets the wrapped title take the height it needs.
    const int headerWidth = static_cast<int>(std::min<double>(available, AlertLayoutMetrics::headerMaximumWidth));
    m_headerBlock->setFixedWidth(headerWidth);
    fitTitle(metrics, headerWidth);
    // The failure line keeps room for what it can foresee saying (a line at least), said or not,
    // so that nothing below it moves when one comes or goes; a taller one widens it.
    m_failure->setFixedWidth(headerWidth);
    m_failure->setFixedHeight(AlertLayoutMetrics::roomForTexts(foreseenFailureTexts(m_meetings) << m_failure->text(),
                                                               m_failure->font(), headerWidth, 1));

    MeetingAlertCard::Fit fit{.width = 0,
                              .titleLines = metrics.fit.titleLines,
                              .inset = static_cast<int>(metrics.cardInset),
                              .spacing = static_cast<int>(metrics.cardSpacing)};
    const int gridSpacing = static_cast<int>(metrics.gridSpacing);
    m_grid->setHorizontalSpacing(gridSpacing);
    m_grid->setVerticalSpacing(gridSpacing);
    for (auto* card : std::as_const(m_cards))
        m_grid->removeWidget(card);
    if (m_cards.size() == 1) {
        fit.width = static_cast<int>(std::min<double>(available, AlertLayoutMetrics::singleCardMaximumWidth));
        m_columns = 1;
        m_cards.constFirst()->setFit(fit);
        m_grid->addWidget(m_cards.constFirst(), 0, 0, Qt::AlignTop | Qt::AlignHCenter);
        shareRowHeights();
        return;
    }
    m_columns = metrics.gridColumns(available);
    fit.width = static_cast<int>(metrics.gridColumnWidth(available));
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        m_cards[i]->setFit(fit);
        m_grid->addWidget(m_cards[i], static_cast<int>(i / m_columns), static_cast<int>(i % m_columns),
                          Qt::AlignTop | Qt::AlignHCenter);
    }
    shareRowHeights();
}

int FullScreenMeetingAlertView::pageHeight() const
{
    // Every block has the height its content needs at its width; the stretches above and below
    // them need none. The blocks' measures are asked for afresh: the column keeps those it was
    // told last.
    m_cardsArea->layout()->invalidate();
    m_headerBlock->layout()->invalidate();
    m_cardsArea->updateGeometry();
    m_headerBlock->updateGeometry();
    m_column->invalidate();
    return m_column->totalMinimumSize().height();
}

void FullScreenMeetingAlertView::shareRowHeights()
{
    // The cards of one row are as tall as the tallest of them.
    for (qsizetype first = 0; first < m_cards.size(); first += m_columns) {
        const qsizetype end = std::min<qsizetype>(first + m_columns, m_cards.size());
        int tallest = 0;
        for (qsizetype i = first; i < end; ++i)
            tallest = std::max(tallest, m_cards[i]->naturalHeight());
        for (qsizetype i = first; i < end; ++i)
            m_cards[i]->setRowHeight(tallest);
    }
}

namespace {

// The pixel size at which `text` fits `available`: one line where it fits on one at no less than
// `smallest`; otherwise it wraps at `full` size, shrunk only as far as a word longer than the
// line needs.
int fittedTitleSize(const QString& text, QFont font, int full, int smallest, int available)
{
    const auto widthAt = [&](int pixelSize, bool widestWord) {
        font.setPixelSize(pixelSize);
        const QFontMetrics fontMetrics(font);
        if (!widestWord)
            return fontMetrics.horizontalAdvance(text);
        int widest = 0;
        for (const auto& word : text.split(QLatin1Char(' ')))
            widest = std::max(widest, fontMetrics.horizontalAdvance(word));
        return widest;
    };
    int size = full;
    while (size > smallest && widthAt(size, false) > available)
        --size;
    if (widthAt(size, false) > available) {
        size = full;
        while (size > smallest && widthAt(size, true) > available)
            --size;
    }
    return size;
}

// The height of `text` in `font`, wrapped into lines of about equal length within `available`.
int balancedTitleHeight(const QString& text, const QFont& font, int available)
{
    const int balanced = AlertLayoutMetrics::balancedWrapWidth(text, font, std::max(available, 1));
    return QFontMetrics(font).boundingRect(QRect(0, 0, balanced, 1 << 20), Qt::TextWordWrap, text).height();
}

} // namespace

void FullScreenMeetingAlertView::fitTitle(const AlertLayoutMetrics& metrics, int available)
{
    QFont titleFont = font();
    titleFont.setWeight(QFont::Black);
    const int full = static_cast<int>(metrics.titlePointSize);
    const int smallest = static_cast<int>(full * AlertLayoutMetrics::titleMinimumScale);
    // The title turns to "started" while the alert is shown: it takes the size and the height
    // that fit either text, so that nothing on the page moves when it turns.
    const QStringList texts = FullScreenAlertPage::titles(m_meetings.size());
    int size = full;
    for (const QString& text : texts)
        size = std::min(size, fittedTitleSize(text, titleFont, full, smallest, available));
    titleFont.setPixelSize(size);
    m_title->setFont(titleFont);
    int height = 0;
    for (const QString& text : texts)
        height = std::max(height, balancedTitleHeight(text, titleFont, available));
    // As many lines as the title needs at this width, of about equal length, centred.
    const QString text = m_title->text();
    m_title->setFixedWidth(AlertLayoutMetrics::balancedWrapWidth(text, titleFont, std::max(available, 1)));
    m_title->setFixedHeight(height);
}

void FullScreenMeetingAlertView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto layers = AlertBackdropLayers::forSettings(m_current);
    const QColor backdrop = AlertPalette::withOpacity(AlertPalette::ink(), layers.inkOpacity);
    if (window()->testAttribute(Qt::WA_TranslucentBackground)) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), backdrop);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // An opaque window shows the backdrop as a translucent one shows it without compositing:
        // over black.
        painter.fillRect(rect(), Qt::black);
        painter.fillRect(rect(), backdrop);
    }
    if (layers.showsGlows) {
        const auto glow = [&](QPointF centre, double inner, double outer, const QColor& colour, double opacity) {
            QRadialGradient gradient(centre, outer);
            gradient.setColorAt(inner / outer, AlertPalette::withOpacity(colour, opacity));
            gradient.setColorAt(1.0, AlertPalette::withOpacity(colour, 0.0));
            // Beyond its radius a glow is clear: only its square is filled.
            painter.fillRect(
                QRectF(centre - QPointF(outer, outer), QSizeF(2 * outer, 2 * outer)).intersected(QRectF(rect())),
                gradient);
        };
        glow(QPointF(0, 0), 20, 650, AlertPalette::teal(), 0.2);
        glow(QPointF(width(), height()), 10, 600, AlertPalette::coral(), 0.14);
    }
    if (layers.showsCircle) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AlertPalette::withOpacity(AlertPalette::cream(), 0.025));
        painter.drawEllipse(QPointF(width() / 2.0 + 290, height() / 2.0 - 230), 260, 260);
    }
}

} // namespace quorvane
