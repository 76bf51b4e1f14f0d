#include "platform/DesktopLauncher.h"

#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <optional>

#include <qcoro/qcorosignal.h>

namespace quorvane {

namespace {

// One launcher from its start to its end. The verdict comes with its exit, its failure to start
// or the end of the patience, whichever is first; the run lives on until the launcher has ended,
// so that its end is collected and nobody stops a program the user is using.
class LauncherRun final : public QObject {
    Q_OBJECT
public:
    LauncherRun(const QString& program, const QStringList& arguments, std::chrono::milliseconds patience)
    {
        s_running.insert(this);
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            settle(status == QProcess::NormalExit && code == 0);
            deleteLater();
        });
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            settle(false);
            deleteLater();
        });
        m_patience.setSingleShot(true);
        m_patience.setInterval(patience);
        connect(&m_patience, &QTimer::timeout, this, [this] { settle(true); });
    }
    ~LauncherRun() override { s_running.remove(this); }

    void start()
    {
        m_patience.start();
        m_process.start();
    }

    std::optional<bool> verdict() const { return m_verdict; }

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

    // Also keeps the runs whose launcher runs on reachable until it ends.
    static inline QSet<LauncherRun*> s_running;

    QProcess m_process{this};
    QTimer m_patience{this};
    std::optional<bool> m_verdict;
};

} // namespace

QCoro::Task<bool> DesktopLauncher::run(QString program, QStringList arguments, std::chrono::milliseconds patience)
{
    if (program.isEmpty())
        co_return false;
    auto* launch = new LauncherRun(program, arguments, patience);
    launch->start();
    if (const std::optional<bool> verdict = launch->verdict())
        co_return *verdict;
    co_return co_await qCoro(launch, &LauncherRun::settled);
}

int DesktopLauncher::runningCount()
{
    return LauncherRun::runningCount();
}

} // namespace quorvane

#include "DesktopLauncher.moc"
