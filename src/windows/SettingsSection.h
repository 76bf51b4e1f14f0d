#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// The pages of the settings window, in the order of its section picker.
enum class SettingsSection { general, calendars, exclusions };

// Every section in picker order.
inline const QList<SettingsSection> allSettingsSections{SettingsSection::general, SettingsSection::calendars,
                                                        SettingsSection::exclusions};

// "general", "calendars", "exclusions": the section's identity.
QString rawValue(SettingsSection section);
// Only the three raw values, exactly as written, name a section.
std::optional<SettingsSection> settingsSectionFromRawValue(const QString& raw);
// "General", "Calendars", "Exclusions", translated.
QString title(SettingsSection section);
// The freedesktop icon name of the picture beside the title (the theme is asked for its
// symbolic variant).
QString symbolName(SettingsSection section);

// What the settings window's page area shows: the recovery page stands in for every section
// while any stored data cannot be read.
enum class SettingsPage { recovery, general, calendars, exclusions };
SettingsPage settingsPage(bool anyStoreUnreadable, SettingsSection selected);

} // namespace quorvane
