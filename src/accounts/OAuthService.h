#pragma once

#include "records/Json.h"
#include "records/RemoteCalendarProviderKind.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace quorvane {

// The provider a sign-in configuration belongs to. Its raw value is its case name, the same as
// that of the matching RemoteCalendarProviderKind.
enum class OAuthService { google, microsoft };

template<>
struct EnumCases<OAuthService> {
    using S = OAuthService;
    static constexpr std::array cases = {std::pair{S::google, "google"}, std::pair{S::microsoft, "microsoft"}};
};

inline QString rawValue(OAuthService service)
{
    return caseName(service);
}

// Exactly "google" or "microsoft"; any other text names no service.
inline std::optional<OAuthService> oauthService(QStringView rawValue)
{
    return caseNamed<OAuthService>(rawValue);
}

inline OAuthService oauthService(RemoteCalendarProviderKind provider)
{
    return provider == RemoteCalendarProviderKind::google ? OAuthService::google : OAuthService::microsoft;
}

inline RemoteCalendarProviderKind remoteCalendarProviderKind(OAuthService service)
{
    return service == OAuthService::google ? RemoteCalendarProviderKind::google : RemoteCalendarProviderKind::microsoft;
}

} // namespace quorvane
