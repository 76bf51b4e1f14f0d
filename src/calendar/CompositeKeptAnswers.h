#pragma once

#include "calendar/CompositeCalendarRepository.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvane {

// What the sources last answered, kept only while some source fails: the calls that come soon
// after a failure for the failing source's sake take the others' answers from here. A source's
// mark moves with each of its change notices; an answer is kept with the mark read before the
// source was asked, so a change announced while the answer was on its way makes it void too.
struct CompositeCalendarRepository::KeptAnswers {
    struct Occurrences {
        quint64 mark = 0;
        DateInterval interval;
        // The calendars asked of the source (absent: all).
        std::optional<QSet<QString>> calendars;
        QList<MeetingOccurrence> occurrences;
    };
    struct Catalog {
        quint64 mark = 0;
        // The start of the latest queried interval when it was kept.
        Date keptAt;
        QList<RemoteCalendarGroup> groups;
    };

    // A source's answer in an occurrence query: where it lies in the collected list.
    struct FreshAnswer {
        // Absent for the local source.
        std::optional<QUuid> accountID;
        quint64 mark = 0;
        std::optional<QSet<QString>> calendars;
        qsizetype from = 0;
        qsizetype count = 0;
    };

    quint64 localMark = 0;
    quint64 remoteMark = 0;
    // The sources (by health identifier) that failed in the latest occurrence query. While
    // there are any, answers are kept and used; once there are none, every call asks everyone.
    QSet<QString> failing;
    std::optional<Date> latestQueryStart;
    // Calendar-list loads since the latest occurrence query. A pass makes at most two (the
    // selection and the reconciliation) before its query; once the queries stop coming, the
    // lists kept are not lent on without end.
    int catalogLoadsSinceQuery = 0;
    static constexpr int catalogLoadsPerQuery = 4;
    std::optional<Occurrences> local;
    QHash<QUuid, Occurrences> accounts;
    QHash<QUuid, Catalog> catalogs;

    bool isHolding() const { return !failing.isEmpty(); }

    // Every answer kept so far is void: the changes since may not have been heard.
    void forgetAll()
    {
        ++localMark;
        ++remoteMark;
    }

    // The mark of the local source (no account) or of the accounts.
    quint64 markOf(const std::optional<QUuid>& accountID) const { return accountID ? remoteMark : localMark; }

    // The kept occurrences of a source (the local one without an account) that can answer this
    // query in its place: none changed since, the same calendars, and an interval at most the
    // maximum age behind this one.
    const Occurrences* usable(const std::optional<QUuid>& accountID, const DateInterval& interval,
                              const std::optional<QSet<QString>>& calendars) const;

    // The kept calendar list of an account that can stand in for it now.
    const Catalog* usableCatalog(const QUuid& accountID) const;

    // After an occurrence query: notes which sources failed in it and, while any did, keeps
    // the fresh answers of the others; once none did, forgets every kept answer. (Nothing is
    // copied unless something is kept.)
    void noteQuery(const DateInterval& interval, const QList<SourceOperationFailure>& failures,
                   const QSet<QUuid>& loadedAccounts, const QList<FreshAnswer>& answers,
                   const QList<MeetingOccurrence>& collected);

    // A kept answer's occurrences that lie in the interval.
    static QList<MeetingOccurrence> within(const Occurrences& kept, const DateInterval& interval);

private:
    void keep(const DateInterval& interval, const QList<FreshAnswer>& answers,
              const QList<MeetingOccurrence>& collected);
    void forgetFailedAndUnloaded(const QList<SourceOperationFailure>& failures, const QSet<QUuid>& loadedAccounts);
};

} // namespace quorvane
