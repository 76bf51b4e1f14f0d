#pragma once

// The windows' display tests in a dark theme as well as in the light one.

#include <QApplication>
#include <QPalette>
#include <QString>

namespace quorvane::testing {

// The desktop in a dark theme while it lives: the palette that Qt's GTK platform theme hands the
// program under GNOME's dark style (Adwaita:dark; measured with Qt 6.4), on the Fusion style. The
// light palette comes back after. Windows made while it lives take their colours from it.
class DarkTheme {
public:
    DarkTheme() : m_previous(QApplication::palette())
    {
        QPalette dark;
        const auto set = [&](QPalette::ColorRole role, QColor active, QColor disabled) {
            dark.setColor(QPalette::All, role, active);
            dark.setColor(QPalette::Disabled, role, disabled);
        };
        const QColor window(0x32, 0x32, 0x32);
        const QColor text(0xf0, 0xf0, 0xf0);
        const QColor dimmed(0x82, 0x82, 0x82);
        set(QPalette::Window, window, window);
        set(QPalette::WindowText, text, dimmed);
        set(QPalette::Base, QColor(0x24, 0x24, 0x24), window);
        set(QPalette::AlternateBase, QColor(0x2b, 0x2b, 0x2b), QColor(0x2b, 0x2b, 0x2b));
        set(QPalette::Text, text, dimmed);
        // The theme gives placeholders the text's own colour; dimmed here, as they are meant.
        set(QPalette::PlaceholderText, dimmed, dimmed);
        set(QPalette::Button, window, window);
        set(QPalette::ButtonText, text, dimmed);
        set(QPalette::BrightText, QColor(0x4b, 0x4b, 0x4b), QColor(0x4b, 0x4b, 0x4b));
        set(QPalette::Light, QColor(0x4b, 0x4b, 0x4b), QColor(0x4b, 0x4b, 0x4b));
        set(QPalette::Midlight, QColor(0x2a, 0x2a, 0x2a), QColor(0x2a, 0x2a, 0x2a));
        set(QPalette::Mid, QColor(0x26, 0x26, 0x26), QColor(0x26, 0x26, 0x26));
        set(QPalette::Dark, QColor(0x21, 0x21, 0x21), QColor(0xbe, 0xbe, 0xbe));
        set(QPalette::Shadow, QColor(0x19, 0x19, 0x19), QColor(0x25, 0x25, 0x25));
        set(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6), QColor(0x91, 0x91, 0x91));
        set(QPalette::HighlightedText, text, text);
        set(QPalette::Link, QColor(0x30, 0x8c, 0xc6), QColor(0x30, 0x8c, 0xc6));
        set(QPalette::LinkVisited, QColor(0xff, 0x00, 0xff), QColor(0xff, 0x00, 0xff));
        set(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc), QColor(0xff, 0xff, 0xdc));
        set(QPalette::ToolTipText, Qt::black, Qt::black);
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
