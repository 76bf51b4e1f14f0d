/*
 * Maps the distribution channel to and from its text names. The strict parser accepts only the
 * exact raw values, while the information-dictionary reader falls back to direct for anything it
 * cannot read as the app-store name.
 */
#include "app/AppDistribution.h"

#include "records/Text.h"

namespace quorvane {

namespace {
const QString directRawValue = QStringLiteral("direct");
const QString appStoreRawValue = QStringLiteral("app-store");
} // namespace

QString rawValue(AppDistribution distribution)
{
    return distribution == AppDistribution::appStore ? appStoreRawValue : directRawValue;
}

std::optional<AppDistribution> appDistribution(const QString& rawValue)
{
    if (rawValue == directRawValue)
        return AppDistribution::direct;
    if (rawValue == appStoreRawValue)
        return AppDistribution::appStore;
    return std::nullopt;
}

AppDistribution appDistribution(const std::optional<QVariantMap>& infoDictionary)
{
    if (!infoDictionary || infoDictionary->isEmpty())
        return AppDistribution::direct;
    const QVariant value = infoDictionary->value(QStringLiteral("QuorvaneDistributionChannel"));
    // A number or other non-string value is not converted to text.
    if (value.typeId() != QMetaType::QString)
        return AppDistribution::direct;
    // For example, " App-Store " trims and lowers to "app-store" and selects appStore; any other
    // text, "direct" included, ends at direct.
    if (text::trimmed(value.toString()).toLower() == appStoreRawValue)
        return AppDistribution::appStore;
    return AppDistribution::direct;
}

} // namespace quorvane
