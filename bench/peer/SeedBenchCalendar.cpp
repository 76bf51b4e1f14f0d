// Prepares a user for the side-by-side benchmark inside its private session, and adds the probe
// meetings while it runs. Both programs read the same desktop calendar:
//   seed-bench-calendar seed <count>     onboarding finished, a lead time of five minutes, and one
//                                        new local calendar "Bench" with <count> meetings of 30 min
//                                        spread over the coming week (every tenth a weekly series),
//                                        each with a display reminder five minutes before it.
//   seed-bench-calendar probe <start>    one more such meeting in "Bench", starting at <start>
//                                        (Unix seconds), so both programs remind of it at start - 5 min.

#include "platform/SqlitePreferenceStore.h"
#include "records/NotifierSettings.h"
#include "records/SettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <QThread>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <cstdio>
#include <optional>

using namespace quorvane;

namespace {

// Five minutes, the same lead as the TRIGGER -PT5M alarm that meeting writes, so both programs
// remind at the same moment.
constexpr int leadSeconds = 300;
// Meetings sent per create-objects call. seed flushes a batch at every multiple of this and once
// more for the remainder.
constexpr int batchSize = 200;
// Display name of the calendar: seed creates a calendar with it, and probe finds the calendar by
// it.
const char* const calendarName = "Bench";

// Prints the step that failed and the GLib message, or "failed" when error is null, then exits
// with status 1.
[[noreturn]] void fail(const char* what, GError* error)
{
    std::fprintf(stderr, "seed-bench-calendar: %s: %s\n", what, error ? error->message : "failed");
    std::exit(1);
}

// UTC in iCalendar basic form; for example 0 gives 19700101T000000Z.
QString icalTime(qint64 unixSeconds)
{
    return QDateTime::fromSecsSinceEpoch(unixSeconds, Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Builds one VEVENT of 30 minutes (DTEND = start + 1800) with a display alarm five minutes before
// the start. DTSTAMP is one day before the start. %5 is either an RRULE line or nothing, and %6
// fills both SUMMARY and the alarm DESCRIPTION. If the text cannot be parsed, the program exits.
ICalComponent* meeting(const QString& uid, qint64 start, bool weekly, const QString& title)
{
    const QString text = QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:%2\r\nDTSTART:%3\r\nDTEND:%4\r\n%5"
                                        "SUMMARY:%6\r\nLOCATION:Room 4\r\n"
                                        "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:%6\r\n"
                                        "TRIGGER;RELATED=START:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n")
                             .arg(uid, icalTime(start - 86400), icalTime(start), icalTime(start + 1800),
                                  weekly ? QStringLiteral("RRULE:FREQ=WEEKLY\r\n") : QString(), title);
    ICalComponent* component = i_cal_component_new_from_string(text.toUtf8().constData());
    if (!component)
        fail("unreadable meeting", nullptr);
    return component;
}

// Returns the first calendar source with the display name Bench, holding its own reference that
// the caller releases. Freeing the list drops the list's references to every source.
ESource* findCalendar(ESourceRegistry* registry)
{
    ESource* found = nullptr;
    GList* sources = e_source_registry_list_sources(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* item = sources; item; item = item->next) {
        if (g_strcmp0(e_source_get_display_name(E_SOURCE(item->data)), calendarName) == 0) {
            found = E_SOURCE(g_object_ref(item->data));
            break;
        }
    }
    g_list_free_full(sources, g_object_unref);
    return found;
}

// Makes a new local calendar under the "local-stub" parent on every call, even when one named
// Bench already exists. In that case probe later takes whichever one the registry lists first. The
// local source object is released, and the registry's copy is returned instead.
ESource* createCalendar(ESourceRegistry* registry)
{
    GError* error = nullptr;
    ESource* source = e_source_new(nullptr, nullptr, &error);
    if (!source)
        fail("a new calendar", error);
    e_source_set_parent(source, "local-stub");
    e_source_set_display_name(source, calendarName);
    auto* extension = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(extension), "local");
    e_source_selectable_set_color(E_SOURCE_SELECTABLE(extension), "#3366ff");
    if (!e_source_registry_commit_source_sync(registry, source, nullptr, &error))
        fail("committing the calendar", error);
    const QString uid = QString::fromUtf8(e_source_get_uid(source));
    g_object_unref(source);
    // The registry's own copy, once it has announced it.
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (ESource* committed = e_source_registry_ref_source(registry, uid.toUtf8().constData()))
            return committed;
        // A non-blocking iteration dispatches pending events, so the registry can process its
        // announcement of the new source between attempts.
        g_main_context_iteration(nullptr, FALSE);
        QThread::msleep(20);
    }
    // Reached after 250 attempts of 20 ms, about five seconds.
    fail("the committed calendar is not in the registry", nullptr);
}

// The calendar service learns of a new calendar from the registry on its own time.
ECalClient* connectCalendar(ESource* source)
{
    // Only a not-found error is retried; any other error exits at once. attempt runs from 0 to
    // 251, so there are at most 252 connects about 20 ms apart. The (guint32)-1 timeout lets each
    // connect wait for the backend without a limit.
    for (int attempt = 0;; ++attempt) {
        GError* error = nullptr;
        EClient* client = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                                                    nullptr, &error);
        if (client)
            return E_CAL_CLIENT(client);
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) || attempt > 250)
            fail("connecting the calendar", error);
        g_clear_error(&error);
        QThread::msleep(20);
    }
}

// Takes ownership of components: on success it frees them along with the returned UIDs. On failure
// the program exits.
void store(ECalClient* client, GSList* components)
{
    GError* error = nullptr;
    GSList* uids = nullptr;
    if (!e_cal_client_create_objects_sync(client, components, E_CAL_OPERATION_FLAG_NONE, &uids, nullptr, &error))
        fail("storing meetings", error);
    g_slist_free_full(uids, g_free);
    g_slist_free_full(components, g_object_unref);
}

void seed(ESourceRegistry* registry, int count)
{
    SqlitePreferenceStore preferences(SqlitePreferenceStore::defaultFilePath(), [] { return Date::now(); });
    // Marks calendar onboarding as finished, so the program starts straight into reminding.
    preferences.setBool(QStringLiteral("Vigilet.hasCompletedCalendarOnboarding.v2"), true);
    SettingsStore settings(preferences, QStringLiteral("Vigilet.settings"));
    // Lead time of 300 seconds for all timed events; the remaining fields are taken as
    // NotifierSettings defines them.
    settings.save(NotifierSettings(leadSeconds, std::nullopt, EligibilityMode::allTimedEvents, false, false));

    ESource* source = createCalendar(registry);
    ECalClient* client = connectCalendar(source);
    // Whole minutes over [now + 1 h, now + 7 d).
    const qint64 first = (QDateTime::currentSecsSinceEpoch() / 60 + 60) * 60;
    const qint64 span = 7 * 86400 - 3600;
    GSList* batch = nullptr;
    for (int index = 0; index < count; ++index) {
        // Meetings are spread evenly over span and then floored to whole minutes. For example,
        // with count 7, index 1 gives 601200 / 7 = 85885, which is floored to 85860. A count of 0,
        // which is also what an unparseable argument becomes, stores no meetings.
        const qint64 start = first + (span * index / count) / 60 * 60;
        // Index 0, 10, 20 and so on become weekly series, every tenth meeting.
        batch = g_slist_prepend(batch, meeting(QStringLiteral("bench-%1").arg(index), start, index % 10 == 0,
                                               QStringLiteral("Meeting %1").arg(index)));
        // For example, a count of 450 is stored as 200, then 200, then 50.
        if ((index + 1) % batchSize == 0 || index + 1 == count) {
            store(client, batch);
            batch = nullptr;
        }
    }
    g_object_unref(client);
    g_object_unref(source);
}

// Adds one non-repeating meeting to an existing Bench calendar. Its UID is built from start, so
// two probes with the same start share a UID.
void probe(ESourceRegistry* registry, qint64 start)
{
    ESource* source = findCalendar(registry);
    if (!source)
        fail("no calendar named Bench", nullptr);
    ECalClient* client = connectCalendar(source);
    store(client, g_slist_prepend(nullptr, meeting(QStringLiteral("probe-%1").arg(start), start, false,
                                                   QStringLiteral("Probe %1").arg(start))));
    g_object_unref(client);
    g_object_unref(source);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Exactly one mode and one value are accepted; anything else exits with status 2 before the
    // registry is touched.
    if (arguments.size() != 3 || (arguments[1] != QLatin1String("seed") && arguments[1] != QLatin1String("probe"))) {
        std::fprintf(stderr, "usage: seed-bench-calendar seed <count> | probe <start>\n");
        return 2;
    }
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry)
        fail("connecting the registry", error);
    // toInt and toLongLong give 0 for text that is not a number.
    if (arguments[1] == QLatin1String("seed"))
        seed(registry, arguments[2].toInt());
    else
        probe(registry, arguments[2].toLongLong());
    g_object_unref(registry);
    return 0;
}
