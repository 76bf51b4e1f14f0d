#pragma once

// Screenshots of real windows on the test display, and the check that nothing in them is cut off.

#include "support/Artifacts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace quorvane::testing {

// Every visible label has the room its text needs (a wrapped one its height at its width, a
// single line its width too), and every visible button at least its minimum width.
inline void expectNothingClipped(QWidget& window, const QString& name)
{
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty())
            continue;
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_LE(needed, label->height() + 1) << name.toStdString() << ": " << label->text().toStdString();
        if (!label->wordWrap() && label->pixmap().isNull())
            EXPECT_LE(label->sizeHint().width(), label->width() + 1)
                << name.toStdString() << ": " << label->text().toStdString();
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&window))
            EXPECT_GE(button->width(), button->minimumSizeHint().width())
                << name.toStdString() << ": " << button->text().toStdString();
    }
}

// The window with the window manager's frame, once that is drawn; returns the saved file's path.
inline QString shootFramed(QWidget& window, const QString& fileName)
{
    QTest::qWait(300);
    const QRect frame = window.frameGeometry();
    return saveArtifact(
        QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage(),
        fileName);
}

} // namespace quorvane::testing
