#include "windows/SettingsSection.h"

namespace quorvane {

QString rawValue(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general: return QStringLiteral("general");
    case SettingsSection::calendars: return QStringLiteral("calendars");
    case SettingsSection::exclusions: return QStringLiteral("exclusions");
    }
    return {};
}

std::optional<SettingsSection> settingsSectionFromRawValue(const QString& raw)
{
    for (const SettingsSection section : {SettingsSection::general, SettingsSection::calendars, SettingsSection::exclusions})
        if (rawValue(section) == raw)
            return section;
    return std::nullopt;
}

} // namespace quorvane
