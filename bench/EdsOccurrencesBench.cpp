// One occurrence query of a week, through the local calendar source and the desktop calendar
// store, over a generated calendar of 2,000 events of which 200 repeat (20 of them with a moved
// occurrence). Reported as time per call.
//
// It never touches the user's calendars: started outside a private session, it starts itself
// again inside a new D-Bus session with throw-away XDG folders, where the store is started on
// demand and ends with the session. Needs dbus-run-session and evolution-data-server.

#include "calendar/CalendarRepository.h"
#include "platform/eds/EdsCalendarStore.h"
#include "platform/eds/GAsyncOperation.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

using namespace quorvane;

namespace {

// Set in the re-executed copy's environment, so that main runs the benchmark there instead of
// starting yet another private session.
constexpr const char* privateSessionFlag = "QUORVANE_BENCH_PRIVATE_SESSION";
// Of the 2,000 events, 1,800 are single and 200 repeat; the 20 moved occurrences are taken from
// the repeating ones.
constexpr int eventCount = 2'000;
constexpr int recurringCount = 200;
constexpr int movedCount = 20;
constexpr double day = 86'400.0;

// Monday 3 June 2030, midnight UTC; the generated events spread over 30 days either side.
const Date weekStart = Date::fromDateTime(QDateTime(QDate(2030, 6, 3), QTime(0, 0), QTimeZone::utc()));
// The queried interval: seven days from weekStart, which lies in the middle of the generated span.
const DateInterval week{weekStart, weekStart.addingTimeInterval(7 * day)};

// Holds what a task ended with: a value or the exception it threw, plus a flag that is set in
// either case.
template<class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

// Awaits the task and stores its value or its exception in outcome; done is set only after one of
// them is stored.
template<class T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T>* outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Runs the event loop until the task is finished, then returns its value or rethrows its exception
// in the caller.
template<class T>
T wait(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    capture(std::move(task), &outcome);
    // Without a time limit: processEvents with one does not sleep between events, and a busy
    // loop here would take the processor from the calendar service being measured.
    while (!outcome.done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return std::move(*outcome.value);
}

// Ends the process with status 1; in the private session, runInPrivateSession passes that status
// on as its own exit code.
[[noreturn]] void fail(const char* what, const GError* error)
{
    std::fprintf(stderr, "%s: %s\n", what, error ? error->message : "failed");
    std::exit(1);
}

QString stamp(Date date)
{
    // Writes the date in iCalendar's basic form with a literal Z suffix, for DTSTART, DTEND and
    // RECURRENCE-ID values without TZID.
    return date.toDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString berlin(Date date)
{
    // The Berlin wall-clock time without a Z suffix, used only after a TZID=Europe/Berlin
    // parameter.
    return date.toDateTime().toTimeZone(QTimeZone("Europe/Berlin")).toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
}

QString component(int index, const QString& body)
{
    // The body must end in CRLF because END:VEVENT follows it directly. Single events take UIDs 0
    // to 1799 and repeating ones 2000 to 2199, so no UID is used twice.
    return QStringLiteral(
               "BEGIN:VEVENT\r\nUID:bench-%1\r\nDTSTAMP:20300101T000000Z\r\nSUMMARY:Meeting %1\r\n%2END:VEVENT\r\n")
        .arg(index)
        .arg(body);
}

// Single events spread evenly over two months; repeating ones weekly, on weekdays or daily,
// started months before, half of them in a named zone.
QStringList generatedEvents()
{
    QStringList events;
    const Date first = weekStart.addingTimeInterval(-30 * day);
    for (int i = 0; i < eventCount - recurringCount; ++i) {
        // The step is 60 days / 1,800 events = 2,880 s, so one event starts every 48 minutes from
        // 30 days before weekStart.
        const Date start = first.addingTimeInterval(i * (60 * day / (eventCount - recurringCount)));
        QString body =
            QStringLiteral("DTSTART:%1\r\nDTEND:%2\r\n").arg(stamp(start), stamp(start.addingTimeInterval(1800)));
        if (i % 4 == 0)
            body += QStringLiteral("ATTENDEE;PARTSTAT=ACCEPTED:mailto:colleague%1@example.com\r\n").arg(i);
        if (i % 7 == 0)
            body += QStringLiteral("LOCATION:https://example.zoom.us/j/%1\r\n").arg(i);
        events.append(component(i, body));
    }
    const char* rules[] = {"FREQ=WEEKLY", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=DAILY", "FREQ=DAILY;INTERVAL=2"};
    for (int i = 0; i < recurringCount; ++i) {
        // Each series starts 120 days before weekStart, shifted by i % 7 days and starting at hour
        // 8 + i % 9, so occurrences do not all share one time.
        const Date start = weekStart.addingTimeInterval(-120 * day + (i % 7) * day + (8 + i % 9) * 3600.0);
        // Even series use UTC times, odd series use Europe/Berlin times.
        const QString times =
            i % 2 == 0
                ? QStringLiteral("DTSTART:%1\r\nDTEND:%2\r\n").arg(stamp(start), stamp(start.addingTimeInterval(1800)))
                : QStringLiteral("DTSTART;TZID=Europe/Berlin:%1\r\nDTEND;TZID=Europe/Berlin:%2\r\n")
                      .arg(berlin(start), berlin(start.addingTimeInterval(1800)));
        events.append(
            component(eventCount + i, times + QStringLiteral("RRULE:%1\r\n").arg(QLatin1String(rules[i % 4]))));
    }
    return events;
}

// Creates a local calendar in the session's registry, fills it with the generated events and moves
// some occurrences. Each step awaits the previous one, and any failure ends the process.
QCoro::Task<QString> createCalendar()
{
    const auto registryOperation = eds::GAsyncOperation::start(
        [](GAsyncReadyCallback callback, gpointer data) { e_source_registry_new(nullptr, callback, data); });
    const auto registryResult = co_await registryOperation.result();
    eds::GErrorHolder error;
    auto registry =
        eds::GObjectRef<ESourceRegistry>::adopt(e_source_registry_new_finish(registryResult.get(), error.out()));
    if (!registry)
        fail("registry", error.get());

    auto source = eds::GObjectRef<ESource>::adopt(e_source_new(nullptr, nullptr, nullptr));
    // A source with parent local-stub and backend name "local" is what the local backend of
    // evolution-data-server serves.
    e_source_set_parent(source.get(), "local-stub");
    e_source_set_display_name(source.get(), "Benchmark");
    auto* extension = e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR);
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(extension), "local");
    const auto commitOperation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
        e_source_registry_commit_source(registry.get(), source.get(), nullptr, callback, data);
    });
    const auto commitResult = co_await commitOperation.result();
    eds::GErrorHolder commitError;
    if (!e_source_registry_commit_source_finish(registry.get(), commitResult.get(), commitError.out()))
        fail("commit", commitError.get());
    // The registry's own instance of the committed source, looked up by UID, is used to connect
    // the client.
    auto committed =
        eds::GObjectRef<ESource>::adopt(e_source_registry_ref_source(registry.get(), e_source_get_uid(source.get())));

    const auto connectOperation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
        e_cal_client_connect(committed.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), nullptr,
                             callback, data);
    });
    const auto connectResult = co_await connectOperation.result();
    eds::GErrorHolder connectError;
    auto client = eds::GObjectRef<ECalClient>::adopt(
        E_CAL_CLIENT(e_cal_client_connect_finish(connectResult.get(), connectError.out())));
    if (!client)
        fail("connect", connectError.get());

    GSList* components = nullptr;
    for (const QString& text : generatedEvents())
        components = g_slist_prepend(components, i_cal_component_new_from_string(text.toUtf8().constData()));
    const auto createOperation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
        e_cal_client_create_objects(client.get(), components, E_CAL_OPERATION_FLAG_NONE, nullptr, callback, data);
    });
    // The list and its components are released right after the create call is started and before
    // its result is awaited.
    g_slist_free_full(components, g_object_unref);
    const auto createResult = co_await createOperation.result();
    GSList* uids = nullptr;
    eds::GErrorHolder createError;
    if (!e_cal_client_create_objects_finish(client.get(), createResult.get(), &uids, createError.out()))
        fail("create", createError.get());
    // The created UIDs are not needed; freeing them with g_free frees each string and the list.
    g_slist_free_full(uids, g_free);

    // Move one occurrence in this week of some series, as calendar applications do.
    for (int i = 0; i < movedCount; ++i) {
        const int index = eventCount + i * (recurringCount / movedCount) + 2; // daily series only
        const Date original = weekStart.addingTimeInterval(-120 * day + ((index - eventCount) % 7) * day
                                                           + (8 + (index - eventCount) % 9) * 3600.0);
        // Example for i = 0: index 2002 starts at 120 days before weekStart plus 2 days and 10
        // hours. Stepping one day at a time past weekStart + 2 days ends at weekStart + 2 days
        // 10:00, which moves to 15:00.
        Date occurrence = original;
        while (occurrence < weekStart.addingTimeInterval(2 * day))
            occurrence = occurrence.addingTimeInterval(day);
        const bool zoned = (index - eventCount) % 2 != 0;
        // The RECURRENCE-ID must use the same form as the series' DTSTART, zoned or UTC, which the
        // index parity decides as in generatedEvents.
        const QString rid = zoned ? QStringLiteral("RECURRENCE-ID;TZID=Europe/Berlin:%1\r\n").arg(berlin(occurrence))
                                  : QStringLiteral("RECURRENCE-ID:%1\r\n").arg(stamp(occurrence));
        const Date moved = occurrence.addingTimeInterval(5 * 3600.0);
        const QString text = component(
            index,
            rid + QStringLiteral("DTSTART:%1\r\nDTEND:%2\r\n").arg(stamp(moved), stamp(moved.addingTimeInterval(1800))));
        auto detached =
            eds::GObjectRef<ICalComponent>::adopt(i_cal_component_new_from_string(text.toUtf8().constData()));
        const auto modifyOperation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            // E_CAL_OBJ_MOD_THIS changes only the occurrence named by RECURRENCE-ID and leaves the
            // rest of the series unchanged.
            e_cal_client_modify_object(client.get(), detached.get(), E_CAL_OBJ_MOD_THIS, E_CAL_OPERATION_FLAG_NONE,
                                       nullptr, callback, data);
        });
        const auto modifyResult = co_await modifyOperation.result();
        eds::GErrorHolder modifyError;
        if (!e_cal_client_modify_object_finish(client.get(), modifyResult.get(), modifyError.out()))
            fail("move", modifyError.get());
    }
    // This UID is what main stores as calendarIdentifier, so the query covers only this calendar.
    co_return QString::fromUtf8(e_source_get_uid(committed.get()));
}

struct Setup {
    // store is declared before repository, so it exists when repository is constructed from it.
    std::shared_ptr<EdsCalendarStore> store = std::make_shared<EdsCalendarStore>();
    CalendarRepository repository{store};
    QString calendarIdentifier;
};

// Benchmark functions receive only their state, so main points this at its Setup. It is cleared
// before that Setup is destroyed.
Setup* setup = nullptr;

void occurrencesOfAWeek(benchmark::State& state)
{
    qsizetype count = 0;
    for (auto _ : state) {
        // Each iteration makes a full query and waits for it, so the measured time includes the
        // round trips to the calendar service.
        const auto occurrences = wait(setup->repository.occurrences(week, QSet<QString>{setup->calendarIdentifier}));
        count = occurrences.size();
        benchmark::DoNotOptimize(occurrences.constData());
    }
    // The count from the last iteration shows how many occurrences, repeats included, fall in the
    // week.
    state.counters["occurrences"] = static_cast<double>(count);
}

// Starts this program again inside a private session bus with throw-away folders, and cleans up.
int runInPrivateSession(char** argv)
{
    QTemporaryDir sandbox(QDir::tempPath() + QStringLiteral("/quorvane-bench-XXXXXX"));
    if (!sandbox.isValid())
        return 1;
    // The five folders receive HOME and the XDG variables below, so the calendar service reads and
    // writes only inside the sandbox.
    for (const char* folder : {"home", "config", "data", "cache", "runtime"})
        QDir(sandbox.path()).mkpath(QString::fromLatin1(folder));
    // The runtime folder is limited to its owner (0700), as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(sandbox.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", sandbox.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", sandbox.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", sandbox.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", sandbox.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", sandbox.filePath(QStringLiteral("runtime")).toUtf8());
    // Keeps GSettings in memory, so no settings are read from or written to the user's
    // configuration.
    qputenv("GSETTINGS_BACKEND", "memory");
    qputenv(privateSessionFlag, "1");
    // The child then sees only the bus address that dbus-run-session sets for its new session.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    std::vector<char*> arguments = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                                    const_cast<char*>("/proc/self/exe")};
    // The zeroed buffer and size - 1 keep the path NUL-terminated, because readlink adds no
    // terminator. The path is resolved here because /proc/self/exe would name dbus-run-session in
    // its child.
    char executable[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
    if (length <= 0)
        return 1;
    arguments[2] = executable;
    for (int i = 1; argv[i]; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        // execvp searches PATH. If it fails, _exit(127) ends the forked copy without running exit
        // handlers inherited from the parent.
        execvp("dbus-run-session", arguments.data());
        std::perror("dbus-run-session");
        _exit(127);
    }
    int status = 0;
    // Waiting here means sandbox is removed, when it goes out of scope on return, only after the
    // session and its services have ended.
    waitpid(child, &status, 0);
    // The child's exit code is returned as is; a child killed by a signal counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet(privateSessionFlag))
        return runInPrivateSession(argv);

    // Only the copy inside the private session gets here.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    Setup state;
    // The calendar is built once, before the benchmark is registered, so building it is not
    // measured.
    state.calendarIdentifier = wait(createCalendar());
    setup = &state;
    // Registered at run time because the benchmark needs setup, which exists only after the
    // calendar has been created.
    benchmark::RegisterBenchmark("occurrencesOfAWeek/2000events", occurrencesOfAWeek)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup = nullptr;
    return 0;
}
