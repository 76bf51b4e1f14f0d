// Whether an alert was shown already is asked alike whether the calendars answer or not: the
// meeting's alerts are the same when its calendar answers throughout, when its account fails
// while the desktop calendar answers, when every calendar fails, and when the program sleeps
// through such an outage and wakes once the calendars answer again.

#include "CompositeSchedulerHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// How the calendars fare from the start of the outage to its end.
enum class Path { healthy, oneSourceFailing, everySourceFailing, graceAfterASpell };

const char* nameOf(Path path)
{
    switch (path) {
    case Path::healthy:
        return "every calendar answers";
    case Path::oneSourceFailing:
        return "the account fails while the desktop calendar answers";
    case Path::everySourceFailing:
        return "every calendar fails";
    case Path::graceAfterASpell:
        return "every calendar fails while the computer sleeps, and answers when it wakes";
    }
    return "";
}

// What the user does with the meeting's first alert, and what changes afterwards.
enum class Answer { dismiss, snoozeUntilTwoMinutesIn, leaveOpen };
enum class Change { none, leadTime, putOff, addAMeeting };
// The meeting an alert is for: the one at the start, the same put off, or one added later.
enum class Meeting { original, putOff, added };

struct Expected {
    Meeting meeting;
    double trigger; // seconds from the original start
    AlertReason reason = AlertReason::initial;
};

struct Case {
    const char* name;
    double lead = 300;
    Answer answer = Answer::dismiss;
    Change change = Change::none;
    // When it changes, and the new lead time or how far the meeting is put off.
    double changeAt = -250;
    double changeBy = 0;
    // The outage, from and until these seconds from the original start.
    double outageFrom = -60;
    double outageUntil = 300;
    QList<Expected> shown;
};

// An alert as the screen got it.
struct Alert {
    MeetingIdentity identity;
    Date trigger;
    AlertReason reason;

    bool operator==(const Alert&) const = default;
    friend void PrintTo(const Alert& alert, std::ostream* out)
    {
        PrintTo(alert.identity, out);
        *out << " at ";
        PrintTo(alert.trigger, out);
        *out << (alert.reason == AlertReason::initial ? " initial" : " snoozed");
    }
};

const Case cases[] = {
    {.name = "dismissed, nothing changes", .shown = {{Meeting::original, -300}}},
    {.name = "dismissed, the lead time lowered to none",
     .change = Change::leadTime,
     .changeBy = 0,
     .outageFrom = -120,
     .shown = {{Meeting::original, -300}, {Meeting::original, 0}}},
    {.name = "dismissed, the lead time lowered from ten minutes to two",
     .lead = 600,
     .change = Change::leadTime,
     .changeAt = -500,
     .changeBy = 120,
     .outageFrom = -300,
     .shown = {{Meeting::original, -600}, {Meeting::original, -120}}},
    {.name = "dismissed, the lead time raised to ten minutes",
     .change = Change::leadTime,
     .changeBy = 600,
     .outageFrom = -200,
     .shown = {{Meeting::original, -300}, {Meeting::original, -600}}},
    {.name = "dismissed, the meeting put off by three hours",
     .change = Change::putOff,
     .changeBy = 3 * 3600,
     .outageFrom = 3 * 3600 - 480,
     .outageUntil = 3 * 3600 + 300,
     .shown = {{Meeting::original, -300}, {Meeting::putOff, 3 * 3600 - 300}}},
    {.name = "dismissed, the meeting put off by a minute as the outage begins",
     .change = Change::putOff,
     .changeAt = -270,
     .changeBy = 60,
     .outageFrom = -280,
     .outageUntil = 420,
     .shown = {{Meeting::original, -300}, {Meeting::putOff, -240}}},
    {.name = "left open, the meeting put off by ten minutes",
     .answer = Answer::leaveOpen,
     .change = Change::putOff,
     .changeBy = 600,
     .outageFrom = 120,
     .outageUntil = 900,
     .shown = {{Meeting::original, -300}, {Meeting::putOff, 300}}},
    {.name = "snoozed until two minutes into the meeting",
     .answer = Answer::snoozeUntilTwoMinutesIn,
     .outageUntil = 420,
     .shown = {{Meeting::original, -300}, {Meeting::original, 120, AlertReason::snoozed}}},
    {.name = "dismissed, a meeting added as the outage begins",
     .change = Change::addAMeeting,
     .changeAt = -270,
     .outageFrom = -280,
     .outageUntil = 420,
     .shown = {{Meeting::original, -300}, {Meeting::added, -240}}},
};

class DeliveredAlertsRun {
public:
    DeliveredAlertsRun(const Case& c, Path path) : m_case(c), m_path(path)
    {
        m_start = m_h.timers->now().addingTimeInterval(3600);
        m_h.settings->save(settingsWithLead(c.lead));
        if (path == Path::everySourceFailing || path == Path::graceAfterASpell)
            m_h.local->state = CalendarAuthorizationState::denied;
        const Date from = at(c.outageFrom);
        const Date until = at(c.outageUntil);
        if (path != Path::healthy)
            m_h.account->fails = [this, from, until] { return m_h.timers->now() >= from && m_h.timers->now() < until; };
        m_original = m_h.addRemoteMeeting("review", 3600, 1800);
    }

    QList<Alert> run()
    {
        m_h.refresh();
        m_h.timers->advanceTo(at(-m_case.lead));
        answerTheFirstAlert();
        m_h.timers->advanceTo(at(m_case.changeAt));
        change();
        m_h.refresh();
        if (at(m_case.outageFrom) > m_h.timers->now())
            m_h.timers->advanceTo(at(m_case.outageFrom));
        m_h.refresh();
        if (m_path == Path::graceAfterASpell)
            m_h.timers->sleep(at(m_case.outageUntil).timeIntervalSince(m_h.timers->now()));
        m_h.timers->advanceTo(
            std::max(m_original.endDate, m_changed ? m_changed->endDate : m_original.endDate).addingTimeInterval(600));
        QList<Alert> shown;
        for (const AlertBatch& batch : m_h.announced) {
            for (const ScheduledAlert& alert : batch.alerts())
                shown.append(Alert{alert.occurrence.identity, alert.triggerDate, alert.reason});
        }
        return shown;
    }

    QList<Alert> expected() const
    {
        QList<Alert> alerts;
        for (const Expected& alert : m_case.shown) {
            const MeetingOccurrence& meeting = alert.meeting == Meeting::original ? m_original : *m_changed;
            alerts.append(Alert{meeting.identity, at(alert.trigger), alert.reason});
        }
        return alerts;
    }

private:
    Date at(double fromStart) const { return m_start.addingTimeInterval(fromStart); }

    void answerTheFirstAlert()
    {
        ASSERT_EQ(m_h.announced.size(), 1);
        switch (m_case.answer) {
        case Answer::dismiss:
            ASSERT_EQ(runTask(m_h.scheduler->dismiss({m_original.identity})), 1);
            break;
        case Answer::snoozeUntilTwoMinutesIn:
            ASSERT_EQ(runTask(m_h.scheduler->snooze({{m_original.identity, at(120)}})), 1);
            break;
        case Answer::leaveOpen:
            break;
        }
    }

    void change()
    {
        switch (m_case.change) {
        case Change::none:
            break;
        case Change::leadTime:
            m_h.settings->save(settingsWithLead(m_case.changeBy));
            break;
        case Change::putOff: {
            // The organiser moves this one occurrence: it keeps its occurrence start.
            RemoteMeetingOccurrence& remote = m_h.account->meetingList.first();
            remote.startDate = remote.startDate.addingTimeInterval(m_case.changeBy);
            remote.endDate = remote.endDate.addingTimeInterval(m_case.changeBy);
            m_changed = RemoteCalendarMapping::occurrence(remote, m_h.account->metadata);
            break;
        }
        case Change::addAMeeting:
            m_changed = m_h.addRemoteMeeting("planning", at(60).timeIntervalSince(m_h.timers->now()), 1800);
            break;
        }
    }

    const Case& m_case;
    const Path m_path;
    CompositeHarness m_h;
    Date m_start;
    MeetingOccurrence m_original;
    std::optional<MeetingOccurrence> m_changed;
};

} // namespace

// One meeting of a connected account, alerted and answered; then the lead time changes, the
// organiser moves the meeting, or a meeting is added, and the calendars fail around the alert
// that follows. Every path shows the same alerts: a meeting alerts again at a new trigger, its
// start no more than a minute past (or, after an outage, no more than a minute before the
// outage began), never again at one it was shown at.
TEST(DeliveredAlerts, EveryPathShowsTheSameAlerts)
{
    for (const Path path : {Path::healthy, Path::oneSourceFailing, Path::everySourceFailing, Path::graceAfterASpell}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << "; " << nameOf(path));
            DeliveredAlertsRun run(c, path);
            const QList<Alert> shown = run.run();
            EXPECT_EQ(shown, run.expected());
        }
    }
}
