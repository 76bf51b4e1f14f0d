/*
 * Builds the Exclusions page as a stacked layout with three pages: the empty-state placeholder, a
 * waiting placeholder and a scrolling list of rows. The constructor builds these pages once and
 * connects the model's change signal to redraw. Each redraw empties the rows layout and picks the
 * page from the controller's state. It then rebuilds one row per controller Row, with separators
 * between rows and a Restore button that hands that row's record to the controller.
 */
#include "windows/ExclusionSettings.h"

#include "windows/SettingsWindowModel.h"
#include "windows/SetupWidgets.h"
#include "windows/WindowStyle.h"
#include "windows/WindowTeardown.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <optional>

namespace quorvane {

namespace {

using WindowStyle::TextSize;

// The bell over a title, when there is one, and a description, in the middle of the page.
QWidget* placeholder(const std::optional<QString>& titleText, const QString& descriptionText, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // This stretch and the one after the description share the free height, so the bell and texts
    // sit in the vertical middle of the page.
    column->addStretch(1);
    auto* symbol = new QLabel(page);
    const QIcon bell = SetupWidgets::symbol(QStringLiteral("bell"), WindowStyle::secondaryColor(page));
    symbol->setPixmap(bell.pixmap(48, 48));
    symbol->setAlignment(Qt::AlignHCenter);
    column->addWidget(symbol);
    if (titleText) {
        auto* title = WindowStyle::label(*titleText, page, TextSize::title, false);
        title->setFont(WindowStyle::font(page, TextSize::title, QFont::DemiBold));
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
    }
    auto* description = WindowStyle::label(descriptionText, page);
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description);
    column->addStretch(1);
    return page;
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

ExclusionSettings::ExclusionSettings(SettingsWindowModel& model, QWidget* parent) : QWidget(parent), m_controller(model)
{
    // The stack holds the placeholder, the waiting page and the list, and redraw switches between
    // them by widget rather than by index.
    m_stack = new QStackedLayout(this);
    m_placeholder =
        placeholder(ExclusionSettingsController::emptyTitle(), ExclusionSettingsController::emptyDescription(), this);
    m_stack->addWidget(m_placeholder);
    m_waiting = placeholder(std::nullopt, SetupWidgets::waitingForSavedChoiceText(), this);
    m_stack->addWidget(m_waiting);

    // The scroll area is the list page, and the rows go into m_rows inside its scrolling column.
    // The stretch after m_rows keeps a short list at the top.
    QScrollArea* scroll = WindowStyle::scrollArea(this);
    m_list = scroll;
    QWidget* content = WindowStyle::scrollingColumn(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(WindowStyle::pageMargin, 16, WindowStyle::pageMargin, 16);
    column->setSpacing(0);
    m_rowsParent = content;
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    column->addStretch(1);
    m_stack->addWidget(m_list);

    // Connected before the first redraw, so the page draws the current state now and again on each
    // later change.
    connect(&model, &SettingsWindowModel::changed, this, &ExclusionSettings::redraw);
    redraw();
}

bool ExclusionSettings::showsPlaceholder() const
{
    return m_stack->currentWidget() == m_placeholder;
}

bool ExclusionSettings::showsWaiting() const
{
    return m_stack->currentWidget() == m_waiting;
}

void ExclusionSettings::redraw()
{
    // Returns while the window is being taken down, so no widgets are rebuilt inside a closing
    // window.
    if (WindowTeardown::isUnderway(this))
        return;
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // Later: the button being pressed may be the one that caused this redraw.
        if (QWidget* widget = item->widget()) {
            // Hidden at once so the old row disappears now, even though it is only deleted later;
            // deleting item frees the layout item alone.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<ExclusionSettingsController::Row> rows = m_controller.rows();
    // Checked before the row count: while waiting, rows() is empty too, and without this check an
    // unread store would show "No excluded meetings".
    if (m_controller.waitsForStoredExclusions())
        m_stack->setCurrentWidget(m_waiting);
    else
        m_stack->setCurrentWidget(rows.isEmpty() ? m_placeholder : m_list);
    QWidget* content = m_rowsParent;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ExclusionSettingsController::Row& entry = rows[i];
        // Separators go only between rows, so 3 rows get 2 separators.
        if (i > 0)
            m_rows->addWidget(separator(content));
        auto* row = new QWidget(content);
        auto* line = new QHBoxLayout(row);
        // The texts start where the separators do, at the page's margin.
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(16);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = WindowStyle::label(entry.title, row, TextSize::body, false);
        title->setFont(WindowStyle::font(row, TextSize::body, QFont::DemiBold));
        texts->addWidget(title);
        auto* calendar = WindowStyle::label(entry.calendarLine, row, TextSize::caption);
        // The calendar line stays on one line, and the Ignored width policy lets it shrink
        // narrower than its text. It is clipped rather than widening the page, and the tooltip
        // carries the full text, wrapped.
        calendar->setWordWrap(false);
        calendar->setMinimumWidth(0);
        calendar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        calendar->setToolTip(Qt::convertFromPlainText(entry.calendarLine, Qt::WhiteSpaceNormal));
        texts->addWidget(calendar);
        texts->addWidget(WindowStyle::label(entry.scopeLine, row, TextSize::caption));
        if (entry.dateLine)
            texts->addWidget(WindowStyle::label(*entry.dateLine, row, TextSize::caption));
        line->addLayout(texts, 1);
        auto* restore = new QPushButton(tr("Restore"), row);
        // The rows are drawn anew on every change: the name finds the keyboard's button again.
        restore->setObjectName(QStringLiteral("restore:") + entry.record.id.toString(QUuid::WithoutBraces));
        restore->setAccessibleName(tr("Restore %1").arg(entry.title));
        // Copied into the lambda because entry refers into a local list that ends with this
        // redraw, while the button lives on.
        const ExclusionRecord record = entry.record;
        connect(restore, &QPushButton::clicked, this, [this, record] { m_controller.restore(record); });
        line->addWidget(restore, 0, Qt::AlignVCenter);
        m_rows->addWidget(row);
    }
}

} // namespace quorvane
