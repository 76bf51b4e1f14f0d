/* A stand-in desktop notification server on the session bus: it shows nothing and prints the
 * moment each notification arrives, as Unix seconds:
 *   notify <time> <app name> <summary>
 * The benchmark reads from this when the peer reminder daemon reminded. */
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Interface description the object is registered with: Notify takes eight arguments, of which
// handleCall reads only index 0 (application name) and index 3 (summary), and it returns one
// unsigned ID.
static const char introspection[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

// Last ID handed out by Notify. It is incremented before use, so the first notification gets 1 and
// the second gets 2.
static guint32 lastId;

// Wall-clock time in seconds, with the nanoseconds as a fraction; for example tv_sec 1000 and
// tv_nsec 250000000 give 1000.25. The realtime clock makes these stamps comparable with Unix times
// taken in other processes.
static double now(void)
{
    struct timespec time;
    clock_gettime(CLOCK_REALTIME, &time);
    return (double)time.tv_sec + (double)time.tv_nsec / 1e9;
}

// Answers every method call on the registered object by its name. Anything that is not Notify,
// CloseNotification or GetCapabilities falls to the last branch, which in the described interface
// leaves only GetServerInformation.
static void handleCall(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    (void)connection, (void)sender, (void)path, (void)interface, (void)data;
    if (g_strcmp0(method, "Notify") == 0) {
        // The clock is read before the arguments are unpacked, so the printed moment is as close
        // to arrival as this handler gets.
        const double time = now();
        const gchar *application = NULL, *summary = NULL;
        // With the "&s" format the pointers borrow the strings inside parameters, so they need no
        // freeing and are valid only during this call.
        g_variant_get_child(parameters, 0, "&s", &application);
        g_variant_get_child(parameters, 3, "&s", &summary);
        printf("notify %.6f %s %s\n", time, application, summary);
        // Flushed after every line, because stdout into a pipe is fully buffered and the reader
        // needs each line as it happens.
        fflush(stdout);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++lastId));
    } else if (g_strcmp0(method, "CloseNotification") == 0) {
        // A NULL value sends an empty reply; nothing was shown, so there is nothing to close.
        g_dbus_method_invocation_return_value(invocation, NULL);
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
        const gchar* capabilities[] = {"body", "actions", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "bench", "1", "1.2"));
    }
}

static const GDBusInterfaceVTable vtable = {handleCall, nullptr, nullptr, {}};

static void acquired(GDBusConnection* connection, const gchar* name, gpointer data)
{
    (void)connection, (void)data;
    printf("ready %.6f %s\n", now(), name);
    fflush(stdout);
}

// Called when the name cannot be owned or is lost later. The process exits with status 1 rather
// than run on without the name.
static void lost(GDBusConnection* connection, const gchar* name, gpointer data)
{
    (void)connection, (void)data;
    fprintf(stderr, "fake-notifications: %s is taken\n", name);
    exit(1);
}

// Runs once the bus connection exists, before the name is owned, so the object is in place by the
// time clients can find the server. interfaces[0] is the only interface in the description.
static void busAcquired(GDBusConnection* connection, const gchar* name, gpointer data)
{
    (void)name;
    auto* node = static_cast<GDBusNodeInfo*>(data);
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, NULL,
                                      NULL, NULL);
}

int main(void)
{
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, NULL);
    // node is passed as user data to busAcquired and stays alive for the whole process.
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, busAcquired,
                   acquired, lost, node, NULL);
    // The loop is never quit, so main never reaches its return.
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
