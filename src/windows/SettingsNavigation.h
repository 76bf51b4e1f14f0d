#pragma once

#include "windows/SettingsSection.h"

#include <QObject>

namespace quorvane {

// The page the settings window shows. The window coordinator sets it before it brings the
// window forward; the window's section picker is bound to it.
class SettingsNavigation : public QObject {
    Q_OBJECT
public:
    explicit SettingsNavigation(SettingsSection selectedSection = SettingsSection::general, QObject* parent = nullptr)
        : QObject(parent), m_selectedSection(selectedSection)
    {
    }

    SettingsSection selectedSection() const { return m_selectedSection; }
    void setSelectedSection(SettingsSection section)
    {
        m_selectedSection = section;
        Q_EMIT selectedSectionChanged();
    }

Q_SIGNALS:
    // Sent after every assignment, also of an equal value.
    void selectedSectionChanged();

private:
    SettingsSection m_selectedSection;
};

} // namespace quorvane
