#include "FakeCalendarProvider.h"
#include "FaultyStores.h"
#include "FlakyAccount.h"
#include "SchedulingFixtures.h"

#include "calendar/CompositeCalendarRepository.h"
#include "platform/InMemoryPreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "scheduling/AlertScheduler.h"
#include "support/FakeCalendarSources.h"
#include "support/ManualAlertTimerScheduler.h"
#include "support/RunTask.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Days of generated meetings lived through with the clock moving forward in small and large
// steps, sleeping (timers fire late, then the application refreshes on waking), jumping forward
// and back (the application refreshes on the clock change), restarting (new stores and a new
// scheduler over the same preferences) and a user answering alerts at random. The presenter
// refuses a batch now and then (at most once per meeting), as a locked screen would. Now and
// then, from the next trigger on, the calendar fails or answers slowly for a few minutes, the
// connected account alone fails for a few minutes while the desktop calendar answers, the
// account pauses for up to an hour from just before the trigger (as a provider's "retry-after"
// asks), or the delivery store's writes fail for less than the minute of grace. And now and then
// the program ends right after it wrote an alert pending, before the alert reached the screen,
// and starts again from what it had stored. The calendar source is the composite of the desktop
// calendar and one connected account that holds some of the meetings.
class Simulation {
public:
    explicit Simulation(unsigned seed) : m_random(seed)
    {
        const double leads[] = {0, 60, 300, 900};
        m_lead = leads[pick(0, 3)];
        m_start = m_timers->now();
        generateMeetings();
        SettingsStore(m_preferences, "Vigilet.settings").save(settingsWithLead(m_lead));
        build();
        runTask(m_scheduler->start());
    }

    ~Simulation() { m_scheduler.reset(); }

    void run(int steps)
    {
        for (int step = 0; step < steps && !::testing::Test::HasFatalFailure(); ++step) {
            const int choice = pick(0, 99);
            if (choice < 50)
                advance(chance(0.9) ? pick(1, 600) : pick(600, 3 * 3600));
            else if (choice < 58)
                sleep(pick(60, 4 * 3600));
            else if (choice < 66)
                jumpClock(chance(0.5) ? pick(30, 7200) : -pick(30, 7200));
            else if (choice < 69)
                restart();
            else if (choice < 71)
                m_crashArmed = true;
            else if (choice < 83)
                answerAnAlert();
            else if (choice < 90)
                changeACalendar();
            else if (choice < 95)
                failAtTheNextTrigger();
            else
                runTask(m_scheduler->refresh());
            startAgainAfterACrash();
        }
    }

    // Every eligible meeting whose trigger passed while the program was awake, with time to
    // show it before the meeting was a minute under way, reached the screen.
    void checkEveryDueMeetingWasShown() const
    {
        const MeetingPolicy policy;
        const NotifierSettings settings = settingsWithLead(m_lead);
        int required = 0;
        for (const MeetingOccurrence& occurrence : m_meetings) {
            if (!policy.isEligible(occurrence, settings, {}) || m_exempt.contains(occurrence.identity))
                continue;
            const Date trigger = occurrence.startDate.addingTimeInterval(-m_lead);
            const Date lastChance = occurrence.startDate.addingTimeInterval(MeetingPolicy::gracePeriod);
            if (trigger < m_start || !awakeLongEnoughWithin(trigger, lastChance))
                continue;
            // An alert whose showing the program's end cut short comes at the next start, while
            // its meeting runs.
            const auto interrupted = m_interrupted.constFind(DeliveryKey(occurrence.identity, trigger));
            if (interrupted != m_interrupted.cend()
                && !awakeLongEnoughWithin(*interrupted, occurrence.endDate.addingTimeInterval(-60)))
                continue;
            ++required;
            EXPECT_TRUE(m_shown.contains(DeliveryKey(occurrence.identity, trigger)))
                << occurrence.identity.seriesIdentifier.toStdString() << " due at " << std::fixed
                << trigger.timeIntervalSinceReferenceDate()
                << (m_announced.contains(DeliveryKey(occurrence.identity, trigger)) ? " was announced but never shown"
                                                                                    : " was never announced");
        }
        EXPECT_GT(required, 0) << "the simulation asked nothing of the scheduler";
    }

private:
    static constexpr double minimumAwakeWindow = 40.0;

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(m_random); }

    void generateMeetings()
    {
        const QString recurring[] = {"standup", "weekly", "one-on-one"};
        QSet<MeetingIdentity> identities;
        for (int i = 0; i < 45; ++i) {
            const bool isRecurring = chance(0.3);
            const QString series = isRecurring ? recurring[pick(0, 2)] : QStringLiteral("event-%1").arg(i);
            // Starts on five-minute marks, so that some meetings start together.
            const Date start = m_start.addingTimeInterval(300.0 * pick(1, 4 * 24 * 12));
            const double durations[] = {900, 1800, 3600, 5400};
            MeetingBuilder builder = meeting(series, start).lasting(durations[pick(0, 3)]);
            builder.inCalendar(chance(0.5) ? "cal-work" : "cal-home");
            if (chance(0.05))
                builder.lasting(0);
            if (chance(0.05))
                builder.allDay();
            if (chance(0.05))
                builder.canceled();
            if (chance(0.05))
                builder.answered(MeetingParticipationStatus::declined);
            if (identities.contains(builder.identity()))
                continue;
            identities.insert(builder.identity());
            if (chance(0.3)) {
                // The account's meetings: accepted, with attendees, as most remote invitations are.
                RemoteMeetingOccurrence remote = m_account->meeting(series, start, builder.duration);
                remote.isCanceled = builder.isCanceled;
                m_account->meetingList.append(remote);
                m_meetings.append(RemoteCalendarMapping::occurrence(remote, m_account->metadata));
                continue;
            }
            m_meetings.append(builder.build());
            m_calendar->meetings.append(m_meetings.last());
        }
    }

    void build()
    {
        m_scheduler.reset();
        m_settings = std::make_shared<SettingsStore>(m_preferences, "Vigilet.settings");
        m_exclusions = std::make_shared<ExclusionStore>(m_preferences, "Vigilet.exclusions");
        m_deliveries =
            std::make_shared<FaultyDeliveryStore>(std::make_shared<DeliveryStore>(m_preferences, "Vigilet.delivery"));
        m_deliveries->failWhile(
            [this](const QString& operation) { return m_failingWrites.contains(operation) && inFailureSpell(); });
        // The program ends right after its next pending write: what the store holds then is what
        // the next start finds, whatever the ended program went on to do.
        m_deliveries->afterWrite([this](const QString& operation) {
            if (operation == QStringLiteral("recordPendingDeliveries") && !m_crashImage
                && std::exchange(m_crashArmed, false)) {
                m_crashImage = m_preferences.value(QStringLiteral("Vigilet.delivery"));
                m_crashedAt = m_timers->now();
                for (const DeliveryRecord& record : m_deliveries->records()) {
                    if (record.status == DeliveryStatus::pending && record.deliveredAt == m_crashedAt)
                        m_interrupted.insert(record.key(), m_crashedAt);
                }
            }
        });
        m_scheduler = std::make_unique<AlertScheduler>(m_composite, m_settings, m_exclusions, m_deliveries, m_timers);
        m_scheduler->setOnEvent([this](const AlertSchedulerEvent& event) {
            if (event.kind() == AlertSchedulerEvent::Kind::alertsDue)
                present(event.batch());
        });
        // The application refreshes when the clock was set.
        m_timers->setOnClockSet([this] { m_scheduler->refresh(); });
    }

    void present(const AlertBatch& batch)
    {
        // A program that has ended shows nothing.
        if (m_crashImage)
            return;
        bool refuse = chance(0.2);
        for (const ScheduledAlert& alert : batch.alerts()) {
            const DeliveryKey key = alert.id();
            EXPECT_FALSE(m_confirmed.contains(key))
                << "a confirmed alert was announced again: " << alert.occurrence.identity.seriesIdentifier.toStdString()
                << " at " << std::fixed << alert.triggerDate.timeIntervalSinceReferenceDate();
            m_announced.insert(key);
            if (m_refused.contains(alert.occurrence.identity))
                refuse = false;
        }
        if (refuse) {
            for (const ScheduledAlert& alert : batch.alerts())
                m_refused.insert(alert.occurrence.identity);
            m_scheduler->markBatchPresented(batch, false);
            return;
        }
        for (const ScheduledAlert& alert : batch.alerts())
            m_shown.insert(alert.id());
        if (m_scheduler->markBatchPresented(batch, true)) {
            for (const ScheduledAlert& alert : batch.alerts())
                m_confirmed.insert(alert.id());
        }
    }

    void advance(double seconds)
    {
        const Date from = m_timers->now();
        m_timers->advance(seconds);
        drainEvents();
        // A program that ended on the way was not awake afterwards.
        m_awake.append({from, m_crashImage ? std::max(from, m_crashedAt) : m_timers->now()});
    }

    void startAgainAfterACrash()
    {
        if (!m_crashImage)
            return;
        m_scheduler.reset();
        if (const std::optional<QByteArray> data = m_crashImage->data())
            m_preferences.seed(QStringLiteral("Vigilet.delivery"), *data);
        else
            m_preferences.seed(QStringLiteral("Vigilet.delivery"), QVariant());
        m_crashImage.reset();
        for (Date& startedAgain : m_interrupted) {
            if (startedAgain == m_crashedAt)
                startedAgain = m_timers->now();
        }
        restart();
    }

    // Waking refreshes (the application does so on waking), and so does the clock-set notice
    // that comes with it.
    void sleep(double seconds)
    {
        m_timers->sleep(seconds);
        m_scheduler->clearPresentationRetry();
        runTask(m_scheduler->refresh());
    }

    void jumpClock(double seconds) { m_timers->jumpClock(seconds); }

    void restart()
    {
        build();
        runTask(m_scheduler->start());
    }

    bool inFailureSpell() const { return m_timers->now() >= m_spellStart && m_timers->now() < m_spellEnd; }

    // From the next trigger on, for a short spell: fetches fail, fetches take up to 70 s each,
    // or delivery writes fail (for less than the minute of grace, less the pause that follows a
    // refused presentation). Time moves on past the spell, awake, before anything else happens.
    void failAtTheNextTrigger()
    {
        const std::optional<Date> next = m_scheduler->nextTriggerDate();
        if (!next || next->timeIntervalSince(m_timers->now()) > 3 * 3600)
            return;
        m_spellStart = *next;
        const int kind = pick(0, 5);
        m_failingWrites.clear();
        if (kind == 5) {
            m_spellStart = m_spellStart.addingTimeInterval(-pick(0, 60));
            m_spellEnd = m_spellStart.addingTimeInterval(pick(1200, 3600));
            m_account->fails = [this] { return inFailureSpell(); };
        } else if (kind == 4) {
            m_spellEnd = m_spellStart.addingTimeInterval(pick(1, 300));
            m_account->fails = [this] { return inFailureSpell(); };
        } else if (kind == 0) {
            m_spellEnd = m_spellStart.addingTimeInterval(pick(1, 300));
            m_calendar->whileFetching = [this] {
                if (inFailureSpell())
                    m_calendar->fetchErrors.append(std::make_exception_ptr(std::runtime_error("no answer")));
            };
        } else if (kind == 1) {
            m_spellEnd = m_spellStart.addingTimeInterval(pick(1, 150));
            m_calendar->whileFetching = [this] {
                if (inFailureSpell())
                    m_timers->advance(pick(20, 70));
            };
        } else {
            // Pending records, confirmations, or every delivery write (the prune included).
            m_spellEnd = m_spellStart.addingTimeInterval(pick(1, 30));
            if (kind == 2)
                m_failingWrites = {"recordPendingDeliveries"};
            else
                m_failingWrites = {"recordPendingDeliveries", "confirmDeliveries", "removePendingDeliveries", "prune"};
        }
        // Long enough for the last slow fetch and a refused presentation's retry to end too.
        advance(m_spellEnd.timeIntervalSince(m_timers->now()) + 90 + pick(0, 120));
        m_calendar->whileFetching = nullptr;
        m_account->fails = [] { return false; };
        m_failingWrites.clear();
    }

    void changeACalendar()
    {
        if (m_calendar->meetings.isEmpty())
            return;
        MeetingOccurrence& changed = m_calendar->meetings[pick(0, m_calendar->meetings.size() - 1)];
        changed.title = QStringLiteral("Renamed %1").arg(pick(0, 1000));
        m_calendar->announceChange();
        drainEvents();
    }

    void answerAnAlert()
    {
        const QList<AlertBatch> batches = m_scheduler->activeBatches();
        if (batches.isEmpty())
            return;
        const AlertBatch& batch = batches[pick(0, batches.size() - 1)];
        const MeetingOccurrence occurrence = batch.alerts()[pick(0, batch.alerts().size() - 1)].occurrence;
        switch (pick(0, 4)) {
        case 0:
            runTask(m_scheduler->acknowledge(occurrence.identity));
            break;
        case 1: {
            // The alert's dismiss ends every meeting it shows.
            QList<MeetingIdentity> shown;
            for (const AlertBatch& open : batches) {
                for (const MeetingOccurrence& meeting : open.occurrences())
                    shown.append(meeting.identity);
            }
            runTask(m_scheduler->dismiss(shown));
            break;
        }
        case 2:
            runTask(m_scheduler->snooze(
                {{occurrence.identity, m_timers->now().addingTimeInterval(chance(0.5) ? 60 : 300)}}));
            break;
        default: {
            const ExclusionScope scope = chance(0.5) ? ExclusionScope::occurrence : ExclusionScope::series;
            const ExclusionRecord exclusion(QUuid(), occurrence.identity, scope, m_timers->now());
            for (const MeetingOccurrence& other : m_meetings) {
                if (exclusion.covers(other.identity))
                    m_exempt.insert(other.identity);
            }
            runTask(m_scheduler->exclude(occurrence, scope));
            break;
        }
        }
    }

    bool awakeLongEnoughWithin(Date from, Date to) const
    {
        // Consecutive awake stretches join up; a jump, a sleep or a restart breaks them.
        double stretch = 0;
        std::optional<Date> stretchEnd;
        for (const auto& [start, end] : m_awake) {
            const Date overlapStart = std::max(start, from);
            const Date overlapEnd = std::min(end, to);
            if (!(overlapEnd > overlapStart)) {
                stretch = 0;
                stretchEnd.reset();
                continue;
            }
            if (!stretchEnd || *stretchEnd != overlapStart)
                stretch = 0;
            stretch += overlapEnd.timeIntervalSince(overlapStart);
            stretchEnd = overlapEnd;
            if (stretch >= minimumAwakeWindow)
                return true;
        }
        return false;
    }

    std::mt19937 m_random;
    double m_lead = 0;
    Date m_start;
    QList<MeetingOccurrence> m_meetings;

    InMemoryPreferenceStore m_preferences;
    std::shared_ptr<FakeCalendarProvider> m_calendar = std::make_shared<FakeCalendarProvider>();
    std::shared_ptr<FlakyAccount> m_account = std::make_shared<FlakyAccount>();
    std::shared_ptr<FakeRemoteCalendarBackendProvider> m_accounts = [this] {
        auto accounts = std::make_shared<FakeRemoteCalendarBackendProvider>();
        accounts->backendList = {m_account};
        return accounts;
    }();
    std::shared_ptr<CompositeCalendarRepository> m_composite =
        std::make_shared<CompositeCalendarRepository>(m_calendar, m_accounts);
    std::shared_ptr<ManualAlertTimerScheduler> m_timers =
        std::make_shared<ManualAlertTimerScheduler>(Date(760'000'000.0));
    std::shared_ptr<SettingsStore> m_settings;
    std::shared_ptr<ExclusionStore> m_exclusions;
    std::shared_ptr<FaultyDeliveryStore> m_deliveries;
    Date m_spellStart;
    Date m_spellEnd;
    QSet<QString> m_failingWrites;
    bool m_crashArmed = false;
    std::optional<PreferenceValue> m_crashImage;
    Date m_crashedAt;
    // The alerts written pending just before the program ended, each with when it started again.
    QHash<DeliveryKey, Date> m_interrupted;
    std::unique_ptr<AlertScheduler> m_scheduler;

    QSet<DeliveryKey> m_announced;
    QSet<DeliveryKey> m_shown;
    QSet<DeliveryKey> m_confirmed;
    QSet<MeetingIdentity> m_refused;
    QSet<MeetingIdentity> m_exempt;
    QList<std::pair<Date, Date>> m_awake;
};

} // namespace

TEST(AlertSchedulerProperties, NothingDueIsLostAndNothingConfirmedIsShownTwice)
{
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Simulation simulation(seed);
        simulation.run(700);
        simulation.checkEveryDueMeetingWasShown();
        if (::testing::Test::HasFailure())
            break;
    }
}
