#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace quorvane {

// How this build reaches its users. Fixed when the program is built; only a build for direct
// distribution offers to check for updates.
enum class AppDistribution { direct, appStore };

// "direct" or "app-store".
QString rawValue(AppDistribution distribution);
// Exactly "direct" or "app-store", letter case included; any other text names no channel.
std::optional<AppDistribution> appDistribution(const QString& rawValue);

// The channel named by the information dictionary's "QuorvaneDistributionChannel". Lenient: a
// missing, blank, non-text or unknown value is the direct channel, and the name is read trimmed
// and without regard to letter case. Never fails.
AppDistribution appDistribution(const std::optional<QVariantMap>& infoDictionary);

} // namespace quorvane
