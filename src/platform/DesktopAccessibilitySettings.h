#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace quorvane {

// The desktop's high-contrast and animation settings, read through the desktop portal's
// settings interface and followed as they change. Until the portal answers, and where there is
// none, contrast is standard and animations are on.
class DesktopAccessibilitySettings final : public QObject {
    Q_OBJECT
public:
    explicit DesktopAccessibilitySettings(QObject* parent = nullptr);

    // Reads the current values and follows their changes on `sessionBus`.
    void start(const QDBusConnection& sessionBus);

    bool isHighContrast() const { return m_highContrast || m_gnomeHighContrast; }
    bool areAnimationsEnabled() const { return m_animationsEnabled; }

    // Applies one setting as the portal reports it; unknown settings are ignored.
    void apply(const QString& settingNamespace, const QString& key, const QVariant& value);

private Q_SLOTS:
    void settingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    void read(const QDBusConnection& bus, const QString& settingNamespace, const QString& key);

    bool m_highContrast = false;
    bool m_gnomeHighContrast = false;
    bool m_animationsEnabled = true;
};

} // namespace quorvane
