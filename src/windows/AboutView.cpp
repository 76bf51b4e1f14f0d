#include "windows/AboutView.h"

#include "windows/AboutContent.h"
#include "windows/FocusRing.h"
#include "windows/ReadingOrderTabs.h"
#include "windows/SetupPalette.h"
#include "windows/SetupWidgets.h"
#include "windows/WindowStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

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
                     std::function<void(const QUrl&)> open, QWidget* parent)
    : QWidget(parent)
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
    WindowStyle::setTextColor(caption, SetupPalette::accent().darker(125));
    column->addWidget(caption);

    const QList<AboutContent::ProductLink> links = AboutContent::linkRow(linkURL);
    if (!links.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        row->addStretch(1);
        for (const AboutContent::ProductLink& link : links) {
            QPushButton* button = SetupWidgets::linkButton(link.title, this);
            button->setFont(WindowStyle::font(this, TextSize::caption));
            button->setToolTip(link.url.toString());
            const QUrl url = link.url;
            connect(button, &QPushButton::clicked, this, [open, url] { open(url); });
            row->addWidget(button);
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    column->addStretch(1);
    new FocusRing(this);
    new ReadingOrderTabs(this);
}

} // namespace quorvane
