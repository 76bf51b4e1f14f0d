#include "platform/DesktopLauncher.h"

#include "platform/OwnSessionProcess.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>

#include <optional>

#include <qcoro/qcorosignal.h>

namespace quorvane {

namespace {

// One launcher from its start to its end. The verdict comes with its exit, its failure to start
// or the end of the patience, whichever is first; the run lives on until the launcher has ended,
// so that its end is collected. It belongs to the application: when the application goes, the
// runs still watching a launcher let go of it, and the launcher runs on (it may be the browser
// with the user's call in it).
class LauncherRun final : public QObject {
    Q_OBJECT
public:
    explicit LauncherRun(std::chrono::milliseconds patience) : QObject(QCoreApplication::instance())
    {
        s_running.insert(this);
        m_patience.setSingleShot(true);
        m_patience.setInterval(patience);
        connect(&m_patience, &QTimer::timeout, this, [this] { settle(true); });
    }
    ~LauncherRun() override { s_running.remove(this); }
    LauncherRun(const LauncherRun&) = delete;
    LauncherRun& operator=(const LauncherRun&) = delete;

    // False when the launcher could not be started, and the run is over. Otherwise the verdict
    // comes later, from the event loop.
    bool start(const QString& program, const QStringList& arguments)
    {
        m_process = OwnSessionProcess::start(program, arguments);
        if (!m_process)
            return false;
        connect(m_process.get(), &OwnSessionProcess::ended, this, [this](bool exitedWithZero) {
            settle(exitedWithZero);
            deleteLater();
        });
        m_patience.start();
        return true;
    }

    static int runningCount() { return static_cast<int>(s_running.size()); }

Q_SIGNALS:
    void settled(bool opened);

private:
    void settle(bool opened)
    {
        m_patience.stop();
        if (m_verdict)
            return;
        m_verdict = opened;
        Q_EMIT settled(opened);
    }

    static inline QSet<LauncherRun*> s_running;

    std::unique_ptr<OwnSessionProcess> m_process;
    QTimer m_patience{this};
    std::optional<bool> m_verdict;
};

} // namespace

QCoro::Task<bool> DesktopLauncher::run(QString program, QStringList arguments, std::chrono::milliseconds patience)
{
    if (program.isEmpty())
        co_return false;
    auto* launch = new LauncherRun(patience);
    if (!launch->start(program, arguments)) {
        delete launch;
        co_return false;
    }
    co_return co_await qCoro(launch, &LauncherRun::settled);
}

int DesktopLauncher::runningCount()
{
    return LauncherRun::runningCount();
}

} // namespace quorvane

#include "DesktopLauncher.moc"
