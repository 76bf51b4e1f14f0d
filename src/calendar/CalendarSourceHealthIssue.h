#pragma once

#include "records/RemoteCalendarProviderKind.h"

#include <QString>
#include <QStringList>
#include <QUuid>

namespace quorvane {

// One calendar source that is failing, as the settings and the status menu show it. It lives
// in memory only.
struct CalendarSourceHealthIssue {
    // Which source failed: a connected account, or the desktop calendar store.
    class Source {
    public:
        enum class Kind { remote, local };

        static Source remote(RemoteCalendarProviderKind provider, QUuid accountID)
        {
            return Source(Kind::remote, provider, accountID);
        }
        static Source local() { return Source(Kind::local, RemoteCalendarProviderKind::google, QUuid()); }

        Kind kind() const { return m_kind; }
        // Meaningful for remote sources only.
        RemoteCalendarProviderKind provider() const { return m_provider; }
        QUuid accountID() const { return m_accountID; }

        // The key under which a source's issue is kept: "local", or "remote:" with the provider's
        // raw value and the account UUID in lower case, separated by a colon.
        QString id() const;

        bool operator==(const Source& other) const
        {
            if (m_kind != other.m_kind)
                return false;
            return m_kind == Kind::local || (m_provider == other.m_provider && m_accountID == other.m_accountID);
        }

    private:
        Source(Kind kind, RemoteCalendarProviderKind provider, QUuid accountID)
            : m_kind(kind), m_provider(provider), m_accountID(accountID)
        {
        }

        Kind m_kind;
        RemoteCalendarProviderKind m_provider;
        QUuid m_accountID;
    };

    Source source = Source::local();
    // The source's name as the user knows it.
    QString displayName;
    // What went wrong, in words for the user.
    QString message;
    // The account has to be signed in again before it can work.
    bool requiresReauthentication = false;
    // The desktop calendars that cannot be opened while the rest of the source answers; empty
    // when the whole source fails.
    QStringList failedCalendarIdentifiers;

    CalendarSourceHealthIssue() = default;
    CalendarSourceHealthIssue(Source source, QString displayName, QString message, bool requiresReauthentication)
        : source(source), displayName(std::move(displayName)), message(std::move(message)),
          requiresReauthentication(requiresReauthentication)
    {
    }

    // Two issues with the same id stand for the same source, even when they are not equal.
    QString id() const { return source.id(); }

    bool operator==(const CalendarSourceHealthIssue& other) const;
};

} // namespace quorvane
