/*
 * Reads and writes the account record as a JSON object and picks the label the account is shown
 * under. fromJson and toJson name the same eight keys, so a field added to the record must be
 * added to both.
 */
#include "records/RemoteCalendarAccountMetadata.h"

#include "records/Text.h"

namespace quorvane {

using namespace Qt::StringLiterals;

QString RemoteCalendarAccountMetadata::displayLabel() const
{
    // An address of only spaces falls through to the display name, and then to the account
    // identifier, which comes back untrimmed.
    if (auto email = text::trimmedNonEmpty(emailAddress))
        return *email;
    if (auto name = text::trimmedNonEmpty(displayName))
        return *name;
    return providerAccountIdentifier;
}

RemoteCalendarAccountMetadata RemoteCalendarAccountMetadata::fromJson(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Arguments follow the constructor's order. tenantIdentifier, displayName, emailAddress and
    // oauthClientID are read as optional, the other four as required.
    return RemoteCalendarAccountMetadata(
        reader.required<QUuid>("id"_L1), reader.required<RemoteCalendarProviderKind>("provider"_L1),
        reader.required<QString>("providerAccountIdentifier"_L1), reader.optional<QString>("tenantIdentifier"_L1),
        reader.optional<QString>("displayName"_L1), reader.optional<QString>("emailAddress"_L1),
        reader.optional<QString>("oauthClientID"_L1), reader.required<Date>("connectedAt"_L1));
}

QJsonObject RemoteCalendarAccountMetadata::toJson() const
{
    // The four fields that fromJson reads as optional go through setOptional here.
    return json::ObjectWriter()
        .set("id"_L1, id)
        .set("provider"_L1, provider)
        .set("providerAccountIdentifier"_L1, providerAccountIdentifier)
        .setOptional("tenantIdentifier"_L1, tenantIdentifier)
        .setOptional("displayName"_L1, displayName)
        .setOptional("emailAddress"_L1, emailAddress)
        .setOptional("oauthClientID"_L1, oauthClientID)
        .set("connectedAt"_L1, connectedAt)
        .object();
}

} // namespace quorvane
