#pragma once

// The windows' display tests in a dark theme as well as in the light one.

#include <QApplication>
#include <QPalette>
#include <QString>

namespace quorvane::testing {

// The desktop in a dark theme while it lives: the dark palette that a dark Qt or GTK theme hands
// the program (Adwaita's dark colours) on the Fusion style. The light palette comes back after.
// Windows made while it lives take their colours from it.
class DarkTheme {
public:
    DarkTheme() : m_previous(QApplication::palette())
    {
        QPalette dark;
        const auto set = [&](QPalette::ColorRole role, QColor active, QColor disabled) {
            dark.setColor(QPalette::All, role, active);
            dark.setColor(QPalette::Disabled, role, disabled);
        };
        const QColor window(0x35, 0x35, 0x35);
        const QColor text(0xee, 0xee, 0xec);
        const QColor dimmed(0x91, 0x91, 0x90);
        set(QPalette::Window, window, window);
        set(QPalette::WindowText, text, dimmed);
        set(QPalette::Base, QColor(0x2d, 0x2d, 0x2d), QColor(0x32, 0x32, 0x32));
        set(QPalette::AlternateBase, QColor(0x3a, 0x3a, 0x3a), QColor(0x3a, 0x3a, 0x3a));
        set(QPalette::Text, text, dimmed);
        set(QPalette::PlaceholderText, dimmed, dimmed);
        set(QPalette::Button, QColor(0x3a, 0x3a, 0x3a), QColor(0x35, 0x35, 0x35));
        set(QPalette::ButtonText, text, dimmed);
        set(QPalette::BrightText, Qt::white, Qt::white);
        set(QPalette::Light, QColor(0x4a, 0x4a, 0x4a), QColor(0x4a, 0x4a, 0x4a));
        set(QPalette::Midlight, QColor(0x42, 0x42, 0x42), QColor(0x42, 0x42, 0x42));
        set(QPalette::Mid, QColor(0x24, 0x24, 0x24), QColor(0x24, 0x24, 0x24));
        set(QPalette::Dark, QColor(0x1b, 0x1b, 0x1b), QColor(0x1b, 0x1b, 0x1b));
        set(QPalette::Shadow, QColor(0x10, 0x10, 0x10), QColor(0x10, 0x10, 0x10));
        set(QPalette::Highlight, QColor(0x15, 0x53, 0x9e), QColor(0x3a, 0x3a, 0x3a));
        set(QPalette::HighlightedText, Qt::white, dimmed);
        set(QPalette::Link, QColor(0x78, 0xae, 0xed), QColor(0x78, 0xae, 0xed));
        set(QPalette::ToolTipBase, QColor(0x1b, 0x1b, 0x1b), QColor(0x1b, 0x1b, 0x1b));
        set(QPalette::ToolTipText, text, text);
        QApplication::setPalette(dark);
    }
    ~DarkTheme() { QApplication::setPalette(m_previous); }
    DarkTheme(const DarkTheme&) = delete;
    DarkTheme& operator=(const DarkTheme&) = delete;

private:
    QPalette m_previous;
};

// Runs `body` once in the light theme and once in the dark one, with the file-name suffix of
// each ("" and "-dark").
template<typename Body>
void inLightAndDark(Body body)
{
    body(QString());
    DarkTheme dark;
    body(QStringLiteral("-dark"));
}

} // namespace quorvane::testing
