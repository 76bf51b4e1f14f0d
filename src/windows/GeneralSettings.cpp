#include "windows/GeneralSettings.h"

#include "windows/SettingsWindowModel.h"
#include "windows/SetupWidgets.h"
#include "windows/WindowStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace quorvane {

namespace {

using WindowStyle::TextSize;

// One section of the form: a bold heading over a framed group of rows.
QFormLayout* section(const QString& title, QVBoxLayout* column, QWidget* page)
{
    auto* heading = new QLabel(title, page);
    heading->setFont(WindowStyle::font(page, TextSize::body, QFont::DemiBold));
    column->addWidget(heading);
    auto* box = new QFrame(page);
    box->setFrameShape(QFrame::StyledPanel);
    box->setAccessibleName(title);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(14, 12, 14, 12);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    column->addWidget(box);
    column->addSpacing(8);
    return form;
}

// The lead time's stepper, which says the lead time once, in words ("1 minute before"), at the
// start of its field like the picker's choice below it. It is as wide as its longest text, so
// that neither the text nor the arrows move as the value changes. A typed number of minutes
// counts as well.
class LeadTimeStepper final : public QSpinBox {
public:
    explicit LeadTimeStepper(QWidget* parent) : QSpinBox(parent)
    {
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // An empty field in place of a lead time not read yet, or the value again.
    void setShowsNoValue(bool showsNoValue)
    {
        m_showsNoValue = showsNoValue;
        lineEdit()->setText(textFromValue(value()));
    }

    QSize sizeHint() const override { return widestHint(false); }
    QSize minimumSizeHint() const override { return widestHint(true); }

protected:
    QString textFromValue(int minutes) const override
    {
        return m_showsNoValue ? QString() : GeneralSettingsController::leadTimeLabel(minutes);
    }

    int valueFromText(const QString& text) const override
    {
        const std::optional<int> minutes = parse(text);
        return minutes.value_or(value());
    }

    QValidator::State validate(QString& text, int&) const override
    {
        const std::optional<int> minutes = parse(text);
        if (!minutes)
            return text.trimmed().isEmpty() ? QValidator::Intermediate : QValidator::Invalid;
        return *minutes >= minimum() && *minutes <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    }

private:
    // The minutes in a shown text, or a number typed in its place.
    std::optional<int> parse(const QString& text) const
    {
        const QString trimmed = text.trimmed();
        for (int minutes = minimum(); minutes <= maximum(); ++minutes)
            if (trimmed == textFromValue(minutes))
                return minutes;
        bool number = false;
        const int typed = trimmed.toInt(&number);
        return number ? std::optional<int>(typed) : std::nullopt;
    }

    // The spin box makes room for the texts of its least and greatest value; a text between
    // them may be wider still. The same while no value is shown, so that the field keeps its width.
    QSize widestHint(bool least) const
    {
        const bool showsNoValue = std::exchange(m_showsNoValue, false);
        QSize hint = least ? QSpinBox::minimumSizeHint() : QSpinBox::sizeHint();
        const QFontMetrics metrics(font());
        int widest = 0;
        for (int minutes = minimum(); minutes <= maximum(); ++minutes)
            widest = std::max(widest, metrics.horizontalAdvance(textFromValue(minutes)));
        const int ends = std::max(metrics.horizontalAdvance(textFromValue(minimum())),
                                  metrics.horizontalAdvance(textFromValue(maximum())));
        m_showsNoValue = showsNoValue;
        hint.setWidth(hint.width() + std::max(0, widest - ends));
        return hint;
    }

    // Asked while the size is worked out, which never shows the empty text.
    mutable bool m_showsNoValue = false;
};

} // namespace

GeneralSettings::GeneralSettings(SettingsWindowModel& model, LaunchAtLoginControlling& launchAtLogin, QWidget* parent)
    : QWidget(parent), m_controller(model, launchAtLogin)
{
    QWidget* content = WindowStyle::scrollingPage(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(WindowStyle::pageMargin, 20, WindowStyle::pageMargin, 20);
    column->setSpacing(6);

    // Alerts
    QFormLayout* alertsForm = section(tr("Alerts"), column, content);
    QWidget* alertsPage = alertsForm->parentWidget();
    m_waiting = WindowStyle::label(SetupWidgets::waitingForSavedChoiceText(), alertsPage, TextSize::caption);
    alertsForm->addRow(m_waiting);
    m_leadTime = new LeadTimeStepper(alertsPage);
    m_leadTime->setRange(0, GeneralSettingsController::maximumLeadTimeMinutes);
    m_leadTime->setSingleStep(1);
    m_leadTime->setKeyboardTracking(false);
    m_leadTime->setAccessibleName(tr("Show alert"));
    m_leadTime->setAccessibleDescription(tr("Minutes before the meeting starts"));
    alertsForm->addRow(tr("Show alert"), m_leadTime);

    m_eligibility = new QComboBox(alertsPage);
    for (const EligibilityMode mode : {EligibilityMode::allTimedEvents, EligibilityMode::meetingLike})
        m_eligibility->addItem(GeneralSettingsController::eligibilityTitle(mode), static_cast<int>(mode));
    m_eligibility->setAccessibleName(tr("Eligible events"));
    alertsForm->addRow(tr("Eligible events"), m_eligibility);
    m_refusal = SetupWidgets::errorRow(QString(), alertsPage);
    m_refusalText = m_refusal->findChild<QLabel*>(QStringLiteral("errorText"));
    alertsForm->addRow(m_refusal);
    alertsForm->addRow(WindowStyle::label(tr("Meeting-like events have at least one other attendee or a recognized "
                                             "Zoom, Meet, Teams, or Webex link."),
                                          alertsPage, TextSize::caption));

    // Startup
    QFormLayout* startupForm = section(tr("Startup"), column, content);
    QWidget* startupPage = startupForm->parentWidget();
    m_launchAtLogin = new QCheckBox(tr("Launch at login"), startupPage);
    SetupWidgets::makeIndicatorReadable(m_launchAtLogin);
    m_launchAtLogin->setAccessibleName(tr("Launch at login"));
    startupForm->addRow(m_launchAtLogin);
    // Desktops ask no approval for autostart entries, so there is no approval row here. What can
    // make the switch unavailable is an autostart entry that cannot be read.
    m_unavailable = WindowStyle::label(tr("Launch at login is unavailable: the autostart entry in the desktop's "
                                          "autostart folder cannot be read. Check that folder's permissions."),
                                       startupPage, TextSize::caption);
    startupForm->addRow(m_unavailable);
    m_loginError = WindowStyle::label(QString(), startupPage, TextSize::caption, false);
    WindowStyle::setTextColor(m_loginError, WindowStyle::errorColor());
    m_loginError->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    startupForm->addRow(m_loginError);

    // Display
    QFormLayout* displayForm = section(tr("Display"), column, content);
    QWidget* displayPage = displayForm->parentWidget();
    auto* activeDisplay = WindowStyle::label(tr("Active display"), displayPage);
    activeDisplay->setWordWrap(false);
    displayForm->addRow(tr("Full-screen alerts"), activeDisplay);
    displayForm->addRow(WindowStyle::label(tr("The display containing the active app is captured before the "
                                              "notifier takes focus."),
                                           displayPage, TextSize::caption));
    auto* testAlert = new QPushButton(tr("Test Full-Screen Alert…"), displayPage);
    testAlert->setAccessibleName(tr("Test Full-Screen Alert…"));
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(testAlert);
    testRow->addStretch(1);
    displayForm->addRow(testRow);
    displayForm->addRow(WindowStyle::label(tr("Shows sample data using the real alert UI. Preview actions do not "
                                              "join, dismiss, snooze, or exclude any Desktop Calendar event."),
                                           displayPage, TextSize::caption));
    column->addStretch(1);

    connect(m_leadTime, &QSpinBox::valueChanged, this, [this](int minutes) {
        if (minutes != m_controller.leadTimeMinutes())
            m_controller.setLeadTimeMinutes(minutes);
    });
    connect(m_eligibility, &QComboBox::activated, this, [this](int index) {
        m_controller.setEligibilityMode(static_cast<EligibilityMode>(m_eligibility->itemData(index).toInt()));
    });
    connect(m_launchAtLogin, &QCheckBox::clicked, this, [this](bool on) { m_controller.setLaunchAtLogin(on); });
    connect(testAlert, &QPushButton::clicked, this, [this] { m_controller.showTestAlert(); });
    connect(&model, &SettingsWindowModel::changed, this, &GeneralSettings::redraw);
    connect(&m_controller, &GeneralSettingsController::refusalChanged, this, &GeneralSettings::redraw);
    connect(&launchAtLogin, &LaunchAtLoginControlling::changed, this, &GeneralSettings::redraw);
    redraw();
}

void GeneralSettings::redraw()
{
    // Settings not read yet show no value at all, rather than the defaults standing in for them.
    const bool waiting = m_controller.waitsForStoredSettings();
    m_waiting->setVisible(waiting);
    m_leadTime->setEnabled(!waiting);
    m_eligibility->setEnabled(!waiting);
    {
        const QSignalBlocker blocker(m_leadTime);
        m_leadTime->setValue(m_controller.leadTimeMinutes());
        static_cast<LeadTimeStepper*>(m_leadTime)->setShowsNoValue(waiting);
    }
    m_eligibility->setCurrentIndex(waiting ? -1
                                           : m_eligibility->findData(static_cast<int>(m_controller.eligibilityMode())));
    const std::optional<QString> refusal = m_controller.refusal();
    m_refusalText->setText(refusal.value_or(QString()));
    m_refusalText->setAccessibleName(refusal.value_or(QString()));
    m_refusal->setVisible(refusal.has_value());
    m_launchAtLogin->setChecked(m_controller.launchAtLoginOn());
    m_launchAtLogin->setEnabled(m_controller.launchAtLoginSwitchEnabled());
    m_unavailable->setVisible(m_controller.showsUnavailableRow());
    const std::optional<QString> error = m_controller.launchAtLoginError();
    m_loginError->setText(error.value_or(QString()));
    m_loginError->setVisible(error.has_value());
}

} // namespace quorvane
