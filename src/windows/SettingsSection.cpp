/*
 * Maps each settings section to its raw value, its translated title and its icon name, and picks
 * the page the window shows from the section and the stores' state.
 */
#include "windows/SettingsSection.h"

#include <QCoreApplication>

namespace quorvane {

QString rawValue(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("general");
    case SettingsSection::calendars:
        return QStringLiteral("calendars");
    case SettingsSection::exclusions:
        return QStringLiteral("exclusions");
    }
    // Reached only for a value outside the three enumerators, which then gets an empty result.
    return {};
}

std::optional<SettingsSection> settingsSectionFromRawValue(const QString& raw)
{
    // A linear, case-sensitive match against rawValue. "calendars" gives calendars, while
    // "Calendars" or " calendars" gives none.
    for (const SettingsSection section : allSettingsSections)
        if (rawValue(section) == raw)
            return section;
    return std::nullopt;
}

QString title(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QCoreApplication::translate("SettingsSection", "General");
    case SettingsSection::calendars:
        return QCoreApplication::translate("SettingsSection", "Calendars");
    case SettingsSection::exclusions:
        return QCoreApplication::translate("SettingsSection", "Exclusions");
    }
    return {};
}

QString symbolName(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general:
        return QStringLiteral("preferences-system");
    case SettingsSection::calendars:
        return QStringLiteral("x-office-calendar");
    case SettingsSection::exclusions:
        return QStringLiteral("notifications-disabled");
    }
    return {};
}

SettingsPage settingsPage(bool anyStoreUnreadable, SettingsSection selected)
{
    // Recovery wins over any selection, so switching sections changes nothing in the page area
    // while a store is unreadable.
    if (anyStoreUnreadable)
        return SettingsPage::recovery;
    switch (selected) {
    case SettingsSection::general:
        return SettingsPage::general;
    case SettingsSection::calendars:
        return SettingsPage::calendars;
    case SettingsSection::exclusions:
        // Exclusions leaves the switch and ends on the final return, which any value outside the
        // enumerators also reaches.
        break;
    }
    return SettingsPage::exclusions;
}

} // namespace quorvane
