// What another program's lock on the preferences file costs the event loop: for a while (60 s by
// default; the first argument sets the seconds) the program does what it does when the file does
// not answer (the start's and the scheduler's reads again every 5 s, a write of the delivery
// history every 5 s, the tray menu opened every second, which reads the onboarding flag and builds
// the menu), first with nobody else on the file, then while a child process holds it with an
// exclusive lock. Prints the event loop's longest stall and the menu's longest, mean and median time to
// open, for each run. A plain program, run by hand: build/bench/preference_lock_stall_bench [seconds]

#include "app/StatusMenuModel.h"
#include "platform/SqlitePreferenceStore.h"
#include "records/DeliveryStore.h"
#include "records/ExclusionStore.h"
#include "records/SettingsStore.h"
#include "support/SqliteLockHolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

using namespace quorvane;

namespace {

const QString settingsKey = QStringLiteral("Vigilet.settings");
const QString exclusionsKey = QStringLiteral("Vigilet.exclusions");
const QString deliveryKey = QStringLiteral("Vigilet.delivery");
const QString onboardingKey = QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2");

struct Figures {
    qint64 longestStallMs = 0;
    qint64 longestMenuMs = 0;
    double meanMenuMs = 0;
    double medianMenuMs = 0;
};

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The menu as the tray builds it when it opens: the flag read from the file, then the items.
double openMenu(SqlitePreferenceStore& preferences)
{
    QElapsedTimer timer;
    timer.start();
    StatusMenuState state;
    state.hasCompletedOnboarding = preferences.value(onboardingKey).flag().value_or(true);
    state.hasUsableCalendarSource = true;
    StatusMenuModel::build(state, Date(780'000'000.0), QLocale::c(), QTimeZone::utc());
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

Figures run(const QString& path, int seconds, bool locked)
{
    std::unique_ptr<quorvane::testing::ExclusiveLockHolder> other;
    if (locked)
        other = std::make_unique<quorvane::testing::ExclusiveLockHolder>(path);
    SqlitePreferenceStore preferences(path, [] { return Date(780'000'000.0); });
    SettingsStore settings(preferences, settingsKey);
    ExclusionStore exclusions(preferences, exclusionsKey);
    DeliveryStore delivery(preferences, deliveryKey);
    const MeetingIdentity meeting(QStringLiteral("src"), QStringLiteral("cal"), QStringLiteral("event"), Date(1000));

    Figures figures;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { figures.longestStallMs = std::max(figures.longestStallMs, sinceTick.restart()); });
    probe.start(5);
    QTimer retry;
    QObject::connect(&retry, &QTimer::timeout, [&] {
        settings.readAgainIfBusy();
        exclusions.readAgainIfBusy();
        delivery.readAgainIfBusy();
        preferences.value(onboardingKey);
        try {
            delivery.confirmDelivery(meeting, Date(1), Date(2));
        } catch (const Error&) {
        }
    });
    retry.start(5000);
    std::vector<double> menuTimes;
    QTimer menu;
    QObject::connect(&menu, &QTimer::timeout, [&] { menuTimes.push_back(openMenu(preferences)); });
    menu.start(1000);
    QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    if (!menuTimes.empty()) {
        figures.longestMenuMs = static_cast<qint64>(*std::max_element(menuTimes.cbegin(), menuTimes.cend()));
        figures.meanMenuMs = std::accumulate(menuTimes.cbegin(), menuTimes.cend(), 0.0) / menuTimes.size();
        figures.medianMenuMs = medianOf(menuTimes);
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/quorvane-bench-XXXXXX"));
    const QString path = folder.filePath(QStringLiteral("preferences.sqlite3"));
    {
        SqlitePreferenceStore preferences(path, [] { return Date(780'000'000.0); });
        SettingsStore(preferences, settingsKey).save(NotifierSettings::defaults());
        preferences.setBool(onboardingKey, true);
    }
    for (const bool locked : {false, true}) {
        const Figures figures = run(path, seconds, locked);
        std::printf("%-22s longest event-loop stall %5lld ms, menu opens in %5lld ms at most, %7.2f ms on average, "
                    "%7.2f ms median\n",
                    locked ? "another program's lock" : "no lock", static_cast<long long>(figures.longestStallMs),
                    static_cast<long long>(figures.longestMenuMs), figures.meanMenuMs, figures.medianMenuMs);
    }
    return 0;
}
