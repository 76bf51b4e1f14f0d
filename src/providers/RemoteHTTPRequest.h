#pragma once

#include "records/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace quorvane {

// How a request may use stored responses. The program keeps no response cache, so every
// policy that may load goes to the network; one that may not load fails.
enum class RemoteHTTPCachePolicy {
    useProtocolCachePolicy,
    reloadIgnoringLocalCacheData,
    returnCacheDataElseLoad,
    returnCacheDataDontLoad,
};

// One fully prepared HTTP request. The transport sends it as it stands: it adds no header of
// its own choosing and reads nothing in it but what it needs to send it.
struct RemoteHTTPRequest {
    QUrl url;
    QString method = QStringLiteral("GET");
    // Header fields in the order in which they were set; names are unique ignoring case.
    QList<std::pair<QString, QString>> headers;
    QByteArray body;
    // How long the request may go without any progress before it fails as timed out; a value
    // that is not above zero means no limit.
    Seconds timeoutInterval{60};
    RemoteHTTPCachePolicy cachePolicy = RemoteHTTPCachePolicy::useProtocolCachePolicy;

    RemoteHTTPRequest() = default;
    explicit RemoteHTTPRequest(QUrl url) : url(std::move(url)) {}

    // Sets a header field; a field of the same name in any letter case is replaced where it
    // stands.
    void setHeader(const QString& name, const QString& value)
    {
        for (auto& field : headers) {
            if (field.first.compare(name, Qt::CaseInsensitive) == 0) {
                field = {name, value};
                return;
            }
        }
        headers.append({name, value});
    }

    // The value of a header field, its name compared ignoring case.
    std::optional<QString> header(const QString& name) const
    {
        for (const auto& field : headers) {
            if (field.first.compare(name, Qt::CaseInsensitive) == 0)
                return field.second;
        }
        return std::nullopt;
    }

    void removeHeader(const QString& name)
    {
        headers.removeIf([&](const auto& field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
    }

    bool operator==(const RemoteHTTPRequest&) const = default;
};

} // namespace quorvane
