#include "platform/NetworkReturnObserver.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Reachability = NetworkReturnObserver::Reachability;

// Only the internet becoming reachable after it was known not to be is a return: a backend's
// first report after an unknown start is none, and neither is a move between states without the
// internet, nor one away from it.
TEST(NetworkReturnObserver, TellsOnceEachTimeTheInternetBecomesReachableAgain)
{
    struct Case {
        const char* name;
        QList<Reachability> reports;
        int told;
    };
    const Case cases[] = {
        {"first report after start", {Reachability::Online}, 0},
        {"cable pulled and back", {Reachability::Online, Reachability::Disconnected, Reachability::Online}, 1},
        {"behind a captive portal, then through",
         {Reachability::Disconnected, Reachability::Local, Reachability::Site, Reachability::Online},
         1},
        {"the same report twice", {Reachability::Disconnected, Reachability::Online, Reachability::Online}, 1},
        {"lost twice, back twice",
         {Reachability::Online, Reachability::Disconnected, Reachability::Online, Reachability::Local,
          Reachability::Online},
         2},
        {"lost and not back", {Reachability::Online, Reachability::Disconnected, Reachability::Local}, 0},
        {"back from an unknown state", {Reachability::Disconnected, Reachability::Unknown, Reachability::Online}, 0},
    };
    for (const Case& c : cases) {
        int told = 0;
        NetworkReturnObserver observer([&] { ++told; });
        for (const Reachability reachability : c.reports)
            observer.noteReachability(reachability);
        EXPECT_EQ(told, c.told) << c.name;
    }
}

// Whatever this machine offers, starting either follows a backend that reports reachability or
// answers that none could be loaded; it never fails otherwise.
TEST(NetworkReturnObserver, StartsWithTheBackendAtHandOrTellsThatThereIsNone)
{
    NetworkReturnObserver observer([] {});
    const bool following = observer.start();
    if (following) {
        ASSERT_NE(QNetworkInformation::instance(), nullptr);
        EXPECT_TRUE(QNetworkInformation::instance()->supports(QNetworkInformation::Feature::Reachability));
    }
    EXPECT_EQ(observer.start(), following) << "a second start follows the same backend";
}

} // namespace
} // namespace quorvane
