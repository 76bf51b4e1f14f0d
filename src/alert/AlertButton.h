#pragma once

#include <QPushButton>

class QPainter;

namespace quorvane {

// A button drawn in one of the alert's styles: a rounded shape with its label and an optional
// symbol before it, a lighter fill while pressed, and no look of its own when disabled.
class AlertButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Style {
        // Snooze buttons: cream label on the surface colour with a cream outline.
        secondary,
        // Dismiss: ink label on cream.
        dismiss,
        // Join: ink label on teal.
        primary,
        // Exclude: cream label on ink with a muted outline.
        exclude,
    };

    AlertButton(Style style, const QString& text, const QString& symbol = {}, QWidget* parent = nullptr);

    void setIncreasedContrast(bool increased);
    // Whether the button answers clicks yet; one that does not yet is drawn faded.
    void setLive(bool live);
    bool isLive() const { return m_live; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The user moved the keyboard onto the button: by Tab, Shift+Tab or a click.
    void keyboardMovedHereByUser();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFocusRing(QPainter& painter) const;
    void paintLabel(QPainter& painter, const QColor& colour) const;

    Style m_style;
    QString m_symbol;
    bool m_increasedContrast = false;
    bool m_live = true;
};

} // namespace quorvane
