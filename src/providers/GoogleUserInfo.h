#pragma once

#include "providers/WireDecoding.h"
#include "records/Equivalence.h"

#include <QString>

#include <optional>

namespace quorvane {

// Who the signed-in Google user is, as the OpenID Connect user-information endpoint says.
struct GoogleUserInfo {
    // The account's stable subject identifier ("sub").
    QString subject{};
    std::optional<QString> email{};
    std::optional<bool> emailVerified{};
    std::optional<QString> name{};
    std::optional<QString> givenName{};
    std::optional<QString> familyName{};
    std::optional<QString> picture{};
    std::optional<QString> locale{};

    static GoogleUserInfo fromJson(const QJsonValue& value, const QString& path = {});

    auto fields() const
    {
        return std::tie(subject, email, emailVerified, name, givenName, familyName, picture, locale);
    }
    bool operator==(const GoogleUserInfo& other) const { return fieldsEquivalent(fields(), other.fields()); }
};

} // namespace quorvane
