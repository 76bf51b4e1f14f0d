#pragma once

// Throw-away calendars in the private session's calendar store, written through a client of
// their own, as another program (a calendar application) would write them.

#include "platform/eds/EdsCalendarConnection.h"
#include "platform/eds/GAsyncOperation.h"

#include "records/Date.h"

#include <QString>
#include <QUuid>

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace quorvane::testing {

inline void throwIfFailed(const eds::GErrorHolder& error, const char* what)
{
    if (error)
        throw std::runtime_error(std::string(what) + ": " + error.get()->message);
}

inline QCoro::Task<eds::GObjectRef<ESourceRegistry>> connectRegistry()
{
    const auto operation = eds::GAsyncOperation::start(
        [](GAsyncReadyCallback callback, gpointer data) { e_source_registry_new(nullptr, callback, data); });
    const auto result = co_await operation.result();
    eds::GErrorHolder error;
    auto registry = eds::GObjectRef<ESourceRegistry>::adopt(e_source_registry_new_finish(result.get(), error.out()));
    throwIfFailed(error, "connecting the registry");
    co_return registry;
}

// Adds a source to the registry and answers the registry's own copy of it.
inline QCoro::Task<eds::GObjectRef<ESource>> commitSource(eds::GObjectRef<ESourceRegistry> registry,
                                                          eds::GObjectRef<ESource> source)
{
    const auto operation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
        e_source_registry_commit_source(registry.get(), source.get(), nullptr, callback, data);
    });
    const auto result = co_await operation.result();
    eds::GErrorHolder error;
    e_source_registry_commit_source_finish(registry.get(), result.get(), error.out());
    throwIfFailed(error, "committing a source");
    co_return eds::GObjectRef<ESource>::adopt(
        e_source_registry_ref_source(registry.get(), e_source_get_uid(source.get())));
}

// A mail identity, whose address the store counts as the user's own.
inline QCoro::Task<eds::GObjectRef<ESource>> addMailIdentity(eds::GObjectRef<ESourceRegistry> registry, QString address)
{
    GError* error = nullptr;
    auto source = eds::GObjectRef<ESource>::adopt(e_source_new(nullptr, nullptr, &error));
    g_clear_error(&error);
    e_source_set_display_name(source.get(), "Test identity");
    auto* identity = E_SOURCE_MAIL_IDENTITY(e_source_get_extension(source.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY));
    e_source_mail_identity_set_address(identity, address.toUtf8().constData());
    co_return co_await commitSource(registry, source);
}

class EdsTestCalendar {
public:
    eds::GObjectRef<ESourceRegistry> registry;
    eds::GObjectRef<ESource> source;
    eds::GObjectRef<ECalClient> client;

    QString uid() const { return QString::fromUtf8(e_source_get_uid(source.get())); }

    // The source of a new local calendar "On This Computer", not committed yet: nobody knows it.
    static eds::GObjectRef<ESource> newSource(const QString& title, const QString& color)
    {
        GError* error = nullptr;
        auto source = eds::GObjectRef<ESource>::adopt(e_source_new(nullptr, nullptr, &error));
        g_clear_error(&error);
        e_source_set_parent(source.get(), "local-stub");
        e_source_set_display_name(source.get(), title.toUtf8().constData());
        auto* extension = e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(extension), "local");
        e_source_selectable_set_color(E_SOURCE_SELECTABLE(extension), color.toUtf8().constData());
        return source;
    }

    // A new local calendar "On This Computer".
    static QCoro::Task<EdsTestCalendar> create(eds::GObjectRef<ESourceRegistry> registry, QString title, QString color)
    {
        EdsTestCalendar calendar;
        calendar.registry = registry;
        calendar.source = co_await commitSource(registry, newSource(title, color));
        if (!calendar.source)
            throw std::runtime_error("the committed calendar is not in the registry");
        calendar.client = co_await connect(calendar.source);
        co_return calendar;
    }

    // The calendar service learns of a committed source from the registry service on its own
    // time; opening waits that out as the store itself does.
    static QCoro::Task<eds::GObjectRef<ECalClient>> connect(eds::GObjectRef<ESource> source)
    {
        eds::GErrorHolder error;
        auto client =
            co_await eds::CalendarConnection::openClient(source, nullptr, std::chrono::seconds(5), error.out());
        throwIfFailed(error, "connecting a calendar");
        co_return client;
    }

    // Stores one VEVENT given as iCalendar text.
    static QCoro::Task<void> createEvent(eds::GObjectRef<ECalClient> client, QString text)
    {
        ICalComponent* component = i_cal_component_new_from_string(text.toUtf8().constData());
        if (!component)
            throw std::runtime_error("unreadable test event");
        const auto operation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_cal_client_create_object(client.get(), component, E_CAL_OPERATION_FLAG_NONE, nullptr, callback, data);
        });
        g_object_unref(component);
        const auto result = co_await operation.result();
        gchar* uid = nullptr;
        eds::GErrorHolder error;
        e_cal_client_create_object_finish(client.get(), result.get(), &uid, error.out());
        g_free(uid);
        throwIfFailed(error, "creating an event");
    }

    // Moves or changes one occurrence of a series, the way calendar applications do ("this
    // occurrence only"): the text is the detached occurrence with its RECURRENCE-ID.
    static QCoro::Task<void> modifyOccurrence(eds::GObjectRef<ECalClient> client, QString text)
    {
        ICalComponent* component = i_cal_component_new_from_string(text.toUtf8().constData());
        if (!component)
            throw std::runtime_error("unreadable test occurrence");
        const auto operation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_cal_client_modify_object(client.get(), component, E_CAL_OBJ_MOD_THIS, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                       callback, data);
        });
        g_object_unref(component);
        const auto result = co_await operation.result();
        eds::GErrorHolder error;
        e_cal_client_modify_object_finish(client.get(), result.get(), error.out());
        throwIfFailed(error, "modifying an occurrence");
    }

    // Replaces a stored event (every occurrence of it) by the text, which keeps its UID.
    static QCoro::Task<void> modifyEvent(eds::GObjectRef<ECalClient> client, QString text)
    {
        ICalComponent* component = i_cal_component_new_from_string(text.toUtf8().constData());
        if (!component)
            throw std::runtime_error("unreadable test event");
        const auto operation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_cal_client_modify_object(client.get(), component, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                       callback, data);
        });
        g_object_unref(component);
        const auto result = co_await operation.result();
        eds::GErrorHolder error;
        e_cal_client_modify_object_finish(client.get(), result.get(), error.out());
        throwIfFailed(error, "modifying an event");
    }

    // Removes a stored event with every occurrence.
    static QCoro::Task<void> removeEvent(eds::GObjectRef<ECalClient> client, QString uid)
    {
        const QByteArray uidBytes = uid.toUtf8();
        const auto operation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_cal_client_remove_object(client.get(), uidBytes.constData(), nullptr, E_CAL_OBJ_MOD_ALL,
                                       E_CAL_OPERATION_FLAG_NONE, nullptr, callback, data);
        });
        const auto result = co_await operation.result();
        eds::GErrorHolder error;
        e_cal_client_remove_object_finish(client.get(), result.get(), error.out());
        throwIfFailed(error, "removing an event");
    }

    QCoro::Task<void> add(QString text) { co_await createEvent(client, std::move(text)); }
    QCoro::Task<void> move(QString text) { co_await modifyOccurrence(client, std::move(text)); }

    // Removes the calendar from the registry again.
    QCoro::Task<void> remove()
    {
        const auto operation = eds::GAsyncOperation::start([&](GAsyncReadyCallback callback, gpointer data) {
            e_source_remove(source.get(), nullptr, callback, data);
        });
        const auto result = co_await operation.result();
        eds::GErrorHolder error;
        e_source_remove_finish(source.get(), result.get(), error.out());
    }
};

// A date as iCalendar writes it in UTC.
inline QString icalendarTime(Date date)
{
    return date.toDateTime().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// One meeting of half an hour as iCalendar text.
inline QString meetingText(const QString& uid, Date start, const QString& summary)
{
    return QStringLiteral("BEGIN:VEVENT\r\nDTSTAMP:20300101T000000Z\r\nUID:%1\r\nDTSTART:%2\r\nDTEND:%3\r\n"
                          "SUMMARY:%4\r\nEND:VEVENT\r\n")
        .arg(uid, icalendarTime(start), icalendarTime(start.addingTimeInterval(1800)), summary);
}

// A fresh, unique title, since all tests of a run share the session's store.
inline QString uniqueTitle(const QString& prefix)
{
    return prefix + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

} // namespace quorvane::testing
