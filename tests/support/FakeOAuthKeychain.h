#pragma once

#include "platform/OAuthKeychainItemAccessing.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <QTimer>

#include <algorithm>

#include <qcoro/qcorotimer.h>

namespace quorvane::testing {

// Two keyrings in memory, the current one and the older one items are moved out of, keyed by
// service and account. Every call is logged ("copy current google:...", "add current ...",
// ...), can be made to answer a status on cue, and can be made to wait on the event loop, so
// that tests see whether calls overlap.
class FakeOAuthKeychain final : public OAuthKeychainItemAccessing {
public:
    QHash<QString, QByteArray> current;
    QHash<QString, QByteArray> legacy;
    QStringList log;
    // Answers by operation name ("copy", "add", "update", "remove") and side ("current",
    // "legacy"), e.g. "remove legacy", used once each.
    QMap<QString, int> failOnce;
    // A successful read that hands back no data, for the named side.
    QMap<QString, bool> readsWithoutData;
    std::chrono::milliseconds delay{0};
    int inFlight = 0;
    int maximumInFlight = 0;

    static QString itemKey(const OAuthKeychainQuery& query) { return query.service + u'|' + query.account; }

    QCoro::Task<OAuthKeychainReadResult> copyMatching(OAuthKeychainQuery query) override
    {
        const QString name = QStringLiteral("copy");
        co_await begin(name, query);
        QHash<QString, QByteArray>& side = sideOf(query);
        OAuthKeychainReadResult result;
        if (const auto status = scripted(name, query))
            result.status = *status;
        else if (!side.contains(itemKey(query)))
            result.status = OAuthKeychainStatus::itemNotFound;
        else if (readsWithoutData.value(sideName(query)))
            result.status = OAuthKeychainStatus::success;
        else
            result.data = side.value(itemKey(query));
        --inFlight;
        co_return result;
    }

    QCoro::Task<int> add(OAuthKeychainQuery query, QByteArray data) override
    {
        co_await begin(QStringLiteral("add"), query);
        int status = scripted(QStringLiteral("add"), query).value_or(OAuthKeychainStatus::success);
        if (status == OAuthKeychainStatus::success) {
            if (sideOf(query).contains(itemKey(query)))
                status = -25299; // a duplicate item
            else
                sideOf(query).insert(itemKey(query), data);
        }
        --inFlight;
        co_return status;
    }

    QCoro::Task<int> update(OAuthKeychainQuery query, QByteArray data) override
    {
        co_await begin(QStringLiteral("update"), query);
        int status = scripted(QStringLiteral("update"), query).value_or(OAuthKeychainStatus::success);
        if (status == OAuthKeychainStatus::success) {
            if (sideOf(query).contains(itemKey(query)))
                sideOf(query).insert(itemKey(query), data);
            else
                status = OAuthKeychainStatus::itemNotFound;
        }
        --inFlight;
        co_return status;
    }

    QCoro::Task<int> remove(OAuthKeychainQuery query) override
    {
        co_await begin(QStringLiteral("remove"), query);
        int status = scripted(QStringLiteral("remove"), query).value_or(OAuthKeychainStatus::success);
        if (status == OAuthKeychainStatus::success && sideOf(query).remove(itemKey(query)) == 0)
            status = OAuthKeychainStatus::itemNotFound;
        --inFlight;
        co_return status;
    }

private:
    static QString sideName(const OAuthKeychainQuery& query)
    {
        return query.legacy ? QStringLiteral("legacy") : QStringLiteral("current");
    }
    QHash<QString, QByteArray>& sideOf(const OAuthKeychainQuery& query) { return query.legacy ? legacy : current; }

    QCoro::Task<void> begin(const QString& name, const OAuthKeychainQuery& query)
    {
        log.append(name + u' ' + sideName(query) + u' ' + query.account);
        maximumInFlight = std::max(maximumInFlight, ++inFlight);
        if (delay.count() > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delay);
            co_await timer;
        }
    }

    std::optional<int> scripted(const QString& name, const OAuthKeychainQuery& query)
    {
        const QString cue = name + u' ' + sideName(query);
        if (!failOnce.contains(cue))
            return std::nullopt;
        return failOnce.take(cue);
    }
};

} // namespace quorvane::testing
