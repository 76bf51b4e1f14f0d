#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QEvent;
class QKeyEvent;
class QPushButton;
class QWidget;

namespace quorvane {

// The desktop's keys inside one window's content, the same under every style and platform
// theme: a focused button takes Return as it takes Space; Return anywhere else runs the
// content's main button (when it has one, shown and enabled) unless the focused control uses
// the key itself; a check box toggles with Space only, so Return on it also runs the main
// button. A held Return acts once. The dialogs the content opens follow their own keys.
class DesktopKeys : public QObject {
    Q_OBJECT
public:
    // `mainButton` is asked at each key press, so it follows the page shown; it may give nothing.
    DesktopKeys(QWidget* content, std::function<QPushButton*()> mainButton);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focused);
    bool runMainButton() const;

    QPointer<QWidget> m_content;
    std::function<QPushButton*()> m_mainButton;
};

} // namespace quorvane
