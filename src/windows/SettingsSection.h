#pragma once

#include <QString>

#include <optional>

namespace quorvane {

// The pages of the settings window.
enum class SettingsSection { general, calendars, exclusions };

// "general", "calendars", "exclusions".
QString rawValue(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromRawValue(const QString& raw);

} // namespace quorvane
