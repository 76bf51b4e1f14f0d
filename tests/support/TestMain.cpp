#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QEvent>

#ifdef QUORVANE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// Work the tests left queued still runs before the program ends: a coroutine told to stop
// takes its last step on a later turn of the loop, and objects wait there to be deleted.
// Without this their memory would still be held at exit and be reported as leaked. Rounds
// run until one finds nothing to do; the cap only guards against work that requeues itself.
void drainEventLoop()
{
    QAbstractEventDispatcher* dispatcher = QCoreApplication::instance()->eventDispatcher();
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef QUORVANE_TEST_WIDGETS
    // Listing the tests at build time runs the program without the tests' environment; widget
    // tests draw off screen unless a test run asks for a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
    drainEventLoop();
    return status;
}
