#include "alert/MeetingAlertCard.h"

#include "alert/AlertButton.h"
#include "alert/AlertLayoutMetrics.h"
#include "alert/AlertPalette.h"
#include "alert/AlertStatusText.h"
#include "alert/AlertSymbol.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvane {
namespace {

constexpr qreal cardCornerRadius = 22;

QFont sized(QFont font, int pixelSize, QFont::Weight weight, qreal letterSpacing = 0)
{
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    if (letterSpacing > 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QFont monospaced(int pixelSize, QFont::Weight weight, qreal letterSpacing = 0)
{
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixelSize, weight, letterSpacing);
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A symbol followed by its text, the symbol hidden from assistive technologies.
QWidget* symbolRow(const QString& symbol, QLabel* label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(row);
    const int size = QFontMetrics(label->font()).height() - 2;
    icon->setPixmap(alertSymbol(symbol, AlertPalette::muted(), size, parent->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    icon->setAccessibleName(QString());
    layout->addWidget(icon, 0, Qt::AlignTop);
    label->setParent(row);
    layout->addWidget(label, 1);
    return row;
}

// The calendar's colour dot.
class CalendarDot final : public QWidget {
public:
    CalendarDot(QColor colour, QWidget* parent) : QWidget(parent), m_colour(std::move(colour)) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(rect());
    }

private:
    QColor m_colour;
};

} // namespace

MeetingAlertCard::MeetingAlertCard(MeetingOccurrence meeting, bool isPrimary,
                                   AppAlertPresenting::ActionHandler onAction, QWidget* parent)
    : QWidget(parent), m_meeting(std::move(meeting)), m_isPrimary(isPrimary), m_onAction(std::move(onAction))
{
    const auto content = MeetingAlertCardContent::make(m_meeting, Date(), m_isPrimary);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_fit.inset, m_fit.inset, m_fit.inset, m_fit.inset);
    layout->setSpacing(m_fit.spacing);

    // Calendar row.
    auto* calendarRow = new QHBoxLayout;
    calendarRow->setSpacing(10);
    calendarRow->addWidget(new CalendarDot(content.calendarDot, this), 0, Qt::AlignVCenter);
    auto* calendar = textLabel(content.calendarTitle, monospaced(12, QFont::Bold, 1.1), AlertPalette::muted(), this);
    calendar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    calendarRow->addWidget(calendar, 1);
    calendarRow->addSpacing(8);
    if (content.showsRecurringMark) {
        auto* recurring = new QLabel(this);
        recurring->setPixmap(alertSymbol(QStringLiteral("repeat"), AlertPalette::muted(), 14, devicePixelRatioF()));
        recurring->setAccessibleName(tr("Recurring meeting"));
        calendarRow->addWidget(recurring, 0, Qt::AlignVCenter);
    }
    layout->addLayout(calendarRow);

    // Details.
    auto* details = new QVBoxLayout;
    m_details = details;
    details->setSpacing(m_fit.spacing / 2);
    m_title = textLabel(content.title, sized(font(), 26, QFont::Bold), AlertPalette::cream(), this);
    m_title->setWordWrap(true);
    // The shown title may be elided; assistive technologies read it whole.
    m_title->setAccessibleName(content.title);
    details->addWidget(m_title, 0, Qt::AlignLeft);
    details->addWidget(
        symbolRow(QStringLiteral("clock"),
                  textLabel(content.startText, sized(font(), 15, QFont::Medium), AlertPalette::muted(), this), this));
    if (content.location) {
        m_location = textLabel(*content.location, sized(font(), 14, QFont::Medium), AlertPalette::muted(), this);
        m_location->setWordWrap(true);
        details->addWidget(symbolRow(QStringLiteral("mappin"), m_location, this));
    }
    layout->addLayout(details);

    // Status line.
    m_status = textLabel(QString(), monospaced(20, QFont::Black), AlertPalette::teal(), this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status, 0, Qt::AlignLeft);

    // Actions.
    auto* actions = new QBoxLayout(QBoxLayout::LeftToRight);
    actions->setSpacing(10);
    m_actions = actions;
    if (content.hasJoinButton) {
        m_join = new AlertButton(AlertButton::Style::primary, MeetingAlertCardContent::joinTitle(),
                                 QStringLiteral("video"), this);
        m_join->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_join->setAccessibleDescription(MeetingAlertCardContent::joinHint());
        connect(m_join, &QPushButton::clicked, this, [this] { m_onAction(FullScreenAlertAction::join(m_meeting)); });
        actions->addWidget(m_join, 1);
    }
    m_exclude = new AlertButton(AlertButton::Style::exclude, content.excludeTitle, QStringLiteral("bell-slash"), this);
    m_exclude->setAccessibleName(content.excludeAccessibilityLabel);
    m_exclude->setAccessibleDescription(content.excludeHint);
    if (content.exclusionIsMenu) {
        auto* menu = new QMenu(m_exclude);
        menu->setStyleSheet(QStringLiteral(
            "QMenu { background: #13181e; color: #f5f2e8; border: 1px solid #3a4048; border-radius: 8px; padding: 6px; }"
            "QMenu::item { padding: 8px 18px; border-radius: 6px; } QMenu::item:selected { background: #29d1ba; color: #090c10; }"));
        for (const auto& option : content.exclusionChoices) {
            const ExclusionScope scope = option.scope;
            menu->addAction(option.title, this,
                            [this, scope] { m_onAction(FullScreenAlertAction::exclude(m_meeting, scope)); });
        }
        m_exclude->setMenu(menu);
    } else {
        const ExclusionScope scope = content.exclusionChoices.constFirst().scope;
        connect(m_exclude, &QPushButton::clicked, this,
                [this, scope] { m_onAction(FullScreenAlertAction::exclude(m_meeting, scope)); });
    }
    actions->addWidget(m_exclude, 0);
    if (!content.hasJoinButton)
        actions->addStretch(1);
    // A card made taller to match the others of its row keeps its actions at the bottom, in
    // line with theirs.
    layout->addStretch(1);
    layout->addLayout(actions);
}

bool MeetingAlertCard::refresh(Date now, const AlertAccessibilitySettings& settings)
{
    const auto content = MeetingAlertCardContent::make(m_meeting, now, m_isPrimary);
    const int heightBefore = m_naturalHeight;
    const bool firstRefresh = !m_now;
    m_now = now;
    if (const QString shown = statusLineShown(content.status); m_status->text() != shown || firstRefresh) {
        m_status->setText(shown);
        if (m_fit.width > 0) {
            if (firstRefresh)
                reserveStatusHeight();
            fitStatus();
            fitHeight();
        }
    }
    m_status->setAccessibleName(content.statusAccessibilityLabel);
    if (m_increasedContrast != settings.increasedContrast) {
        m_increasedContrast = settings.increasedContrast;
        update();
    }
    return m_naturalHeight != heightBefore;
}

void MeetingAlertCard::setFit(const Fit& fit)
{
    m_fit = fit;
    setFixedWidth(fit.width);
    layout()->setContentsMargins(fit.inset, fit.inset, fit.inset, fit.inset);
    layout()->setSpacing(fit.spacing);
    m_details->setSpacing(fit.spacing / 2);
    const int inner = innerWidth();
    // Wrapped texts get the height they need at this width: the title whole, or in at most the
    // lines the page allows; the status line the height of the tallest text it can still show;
    // the location in at most two lines.
    fitTitle(inner);
    reserveStatusHeight();
    fitStatus();
    if (m_location) {
        const int symbolWidth = QFontMetrics(m_location->font()).height() + 8;
        fitLabel(m_location, inner - symbolWidth, 2);
    }
    // Join and Exclude side by side when both fit at their natural size, else one above the other.
    int needed = m_exclude->sizeHint().width();
    if (m_join)
        needed += m_join->sizeHint().width() + m_actions->spacing();
    m_actions->setDirection(needed <= inner ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    fitHeight();
}

void MeetingAlertCard::fitLabel(QLabel* label, int width, int maximumLines)
{
    const QFontMetrics metrics(label->font());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    int height =
        metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, label->text()).height();
    height = std::max(height, metrics.lineSpacing());
    if (maximumLines > 0)
        height = std::min(height, metrics.lineSpacing() * maximumLines + 2);
    label->setFixedHeight(height);
}

void MeetingAlertCard::fitTitle(int width)
{
    const auto shown =
        m_fit.titleLines ? AlertLayoutMetrics::elidedToLines(m_meeting.title, m_title->font(), width, *m_fit.titleLines)
                         : AlertLayoutMetrics::Elided{m_meeting.title, false};
    m_title->setText(shown.text);
    m_title->setToolTip(shown.elided ? m_meeting.title : QString());
    if (shown.elided) {
        m_title->setFixedWidth(width);
        fitLabel(m_title, width);
    } else {
        fitBalanced(m_title, width);
    }
}

void MeetingAlertCard::reserveStatusHeight()
{
    // The status line changes every second, and now and then takes a line more ("In progress ·
    // started just now" wraps where the countdown did not): it keeps the height of the tallest
    // text it can show from now on at this width, so that neither the card nor the page moves.
    m_statusReserve = 0;
    if (!m_now)
        return;
    const QFontMetrics metrics(m_status->font());
    for (const QString& text : statusTextsFrom(m_meeting.startDate, m_meeting.endDate, *m_now)) {
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, std::max(innerWidth(), 1), 1 << 20), Qt::TextWordWrap,
                                                   statusLineShown(text));
        m_statusReserve = std::max(m_statusReserve, wrapped.height());
    }
}

void MeetingAlertCard::fitStatus()
{
    fitBalanced(m_status, innerWidth());
    // A text taller than foreseen widens the reserve rather than being cut.
    m_statusReserve = std::max(m_statusReserve, m_status->minimumHeight());
    m_status->setFixedHeight(m_statusReserve);
}

void MeetingAlertCard::fitBalanced(QLabel* label, int width)
{
    // Lines of about equal length rather than full lines and a lone word on the last.
    const int balanced = AlertLayoutMetrics::balancedWrapWidth(label->text(), label->font(), width);
    label->setFixedWidth(balanced);
    fitLabel(label, balanced);
}

void MeetingAlertCard::setRowHeight(int height)
{
    if (m_rowHeight == height)
        return;
    m_rowHeight = height;
    setFixedHeight(std::max(m_naturalHeight, m_rowHeight));
}

void MeetingAlertCard::fitHeight()
{
    // Exactly as tall as the content: no stretched gaps when the page offers more room, unless
    // the page asks for the height of a taller card beside it.
    // Wrapped labels make the layout's plain size hint guess at a width; ask for this one.
    layout()->invalidate();
    m_naturalHeight =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(m_fit.width) : layout()->totalSizeHint().height();
    setFixedHeight(std::max(m_naturalHeight, m_rowHeight));
}

void MeetingAlertCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto border = AlertOutline::card(m_increasedContrast);
    const qreal inset = border.width / 2.0;
    painter.setPen(QPen(AlertPalette::withOpacity(AlertPalette::cream(), border.opacity), border.width));
    painter.setBrush(AlertPalette::surface());
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cardCornerRadius, cardCornerRadius);
}

} // namespace quorvane
