#pragma once

#include "accounts/CloudCalendarBackend.h"
#include "accounts/OAuthError.h"
#include "accounts/OAuthRefreshTokenStoring.h"
#include "accounts/OAuthTokenRequesting.h"

#include "support/FakeHTTPTransport.h"
#include "support/HeapText.h"
#include "support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace quorvane::testing {

// Throws the next failure of a queue of failures on cue; an empty entry, or an empty queue, lets
// the call succeed.
inline void failOnCue(std::deque<std::exception_ptr>& failures)
{
    if (failures.empty())
        return;
    const std::exception_ptr failure = failures.front();
    failures.pop_front();
    if (failure)
        std::rethrow_exception(failure);
}

// Refresh tokens in memory: counts reads and writes, fails on cue. Each save and delete takes
// the next entry of its failure queue, when there is one; an empty entry lets it succeed.
class FakeRefreshTokenStore final : public OAuthRefreshTokenStoring {
public:
    QHash<QString, QString> tokens;
    int reads = 0;
    int writes = 0;
    std::exception_ptr failReads;
    std::deque<std::exception_ptr> saveFailures;
    std::deque<std::exception_ptr> deleteFailures;
    // "save key", "delete key", in call order.
    QStringList log;

    QCoro::Task<std::optional<QString>> refreshToken(QString account) override
    {
        ++reads;
        if (failReads)
            std::rethrow_exception(failReads);
        co_return tokens.contains(account) ? std::optional(tokens.value(account)) : std::nullopt;
    }
    QCoro::Task<void> saveRefreshToken(QString token, QString account) override
    {
        ++writes;
        log.append(QStringLiteral("save ") + account);
        failOnCue(saveFailures);
        tokens.insert(account, token);
        co_return;
    }
    QCoro::Task<void> deleteRefreshToken(QString account) override
    {
        log.append(QStringLiteral("delete ") + account);
        failOnCue(deleteFailures);
        tokens.remove(account);
        co_return;
    }
};

// The token endpoint: each refresh takes the next scripted answer, a token set or a failure.
// While `held` is set, answers wait until release() is called.
class FakeTokenClient final : public OAuthTokenRequesting {
public:
    struct Answer {
        std::optional<OAuthTokenSet> tokens;
        std::exception_ptr failure;
    };
    std::deque<Answer> answers;
    QStringList refreshTokensSent;
    bool held = false;

    void release()
    {
        held = false;
        for (auto waiter : std::exchange(m_waiters, {}))
            QTimer::singleShot(0, [waiter] { waiter.resume(); });
    }

    QCoro::Task<OAuthTokenSet> exchange(OAuthAuthorizationGrant) override { throw OAuthError::invalidTokenResponse(); }
    QStringList revokedTokens;
    std::exception_ptr revokeFailure;
    QCoro::Task<void> revoke(QString token) override
    {
        revokedTokens.append(token);
        if (revokeFailure)
            std::rethrow_exception(revokeFailure);
        co_return;
    }
    QCoro::Task<OAuthTokenSet> refresh(QString refreshToken, OAuthProviderConfiguration) override
    {
        refreshTokensSent.append(refreshToken);
        if (held)
            co_await Hold{this};
        if (answers.empty())
            throw OAuthError::invalidTokenResponse();
        Answer answer = std::move(answers.front());
        answers.pop_front();
        if (answer.failure)
            std::rethrow_exception(answer.failure);
        co_return *answer.tokens;
    }

private:
    struct Hold {
        FakeTokenClient* client;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { client->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace quorvane::testing
