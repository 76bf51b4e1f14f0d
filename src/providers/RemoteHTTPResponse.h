#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace quorvane {

// What came back for one request, whatever its status.
struct RemoteHTTPResponse {
    // The body; empty when the response had none.
    QByteArray data;
    // The HTTP status exactly as received.
    qint64 statusCode = 0;
    // Header fields by lower-cased name.
    QMap<QString, QString> headers;
    // The URL of the response finally received: the last redirect's target when redirects were
    // followed.
    std::optional<QUrl> finalURL;

    RemoteHTTPResponse() = default;
    RemoteHTTPResponse(QByteArray data, qint64 statusCode, QMap<QString, QString> headers, std::optional<QUrl> finalURL)
        : data(std::move(data)), statusCode(statusCode), headers(std::move(headers)), finalURL(std::move(finalURL))
    {
    }

    bool operator==(const RemoteHTTPResponse&) const = default;
};

} // namespace quorvane
