#include "platform/X11Desktop.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace quorvane {
namespace {

template<class Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template<class Reply>
ReplyPointer<Reply> owned(Reply* reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

xcb_connection_t* connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The atoms of the names, all asked for before the first answer is awaited: one trip to the
// server rather than one per name.
template<size_t N>
std::array<xcb_atom_t, N> atoms(xcb_connection_t* c, const std::array<const char*, N>& names)
{
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    for (size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(qstrlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> result;
    for (size_t i = 0; i < N; ++i) {
        const auto reply = owned(xcb_intern_atom_reply(c, cookies[i], nullptr));
        result[i] = reply ? reply->atom : XCB_ATOM_NONE;
    }
    return result;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    return atoms<1>(c, {name})[0];
}

xcb_get_property_cookie_t askCardinalProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type)
{
    return xcb_get_property(c, 0, window, property, type, 0, 1);
}

std::optional<uint32_t> cardinalProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    const auto reply = owned(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (const uint32_t value : data)
        event.data.data32[i++] = value;
    xcb_send_event(c, 0, rootWindow(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

// The X server's current time. The server stamps every property change; a change made on a
// window of a short connection of its own is answered with that stamp to this connection only,
// out of the way of Qt's. XCB_CURRENT_TIME when the server cannot be reached.
xcb_timestamp_t currentServerTime()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto close = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>(c, &xcb_disconnect);
    if (xcb_connection_has_error(c))
        return XCB_CURRENT_TIME;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, rootWindow(c), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    while (const auto event = owned(xcb_wait_for_event(c))) {
        if (event->response_type == 0) // an error: no change will be announced
            break;
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
            return reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time;
    }
    return XCB_CURRENT_TIME;
}

} // namespace

bool X11Desktop::isAvailable()
{
    return connection() != nullptr;
}

std::optional<quint32> X11Desktop::serverTime()
{
    if (!connection())
        return std::nullopt;
    const xcb_timestamp_t time = currentServerTime();
    return time == XCB_CURRENT_TIME ? std::nullopt : std::optional<quint32>(time);
}

bool X11Desktop::hasCompositingManager()
{
    auto* c = connection();
    if (!c)
        return false;
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    const auto reply = owned(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

std::optional<X11Desktop::ActiveWindow> X11Desktop::activeWindow()
{
    auto* c = connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t root = rootWindow(c);
    const auto [activeAtom, pidAtom] = atoms<2>(c, {"_NET_ACTIVE_WINDOW", "_NET_WM_PID"});
    const auto window = cardinalProperty(c, askCardinalProperty(c, root, activeAtom, XCB_ATOM_WINDOW));
    if (!window || *window == XCB_WINDOW_NONE)
        return std::nullopt;
    ActiveWindow active;
    active.window = *window;
    // The window's process and frame in one trip.
    const auto pidCookie = askCardinalProperty(c, *window, pidAtom, XCB_ATOM_CARDINAL);
    const auto geometryCookie = xcb_get_geometry(c, *window);
    const auto originCookie = xcb_translate_coordinates(c, *window, root, 0, 0);
    if (const auto pid = cardinalProperty(c, pidCookie))
        active.processIdentifier = *pid;
    const auto geometry = owned(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    const auto origin = owned(xcb_translate_coordinates_reply(c, originCookie, nullptr));
    if (geometry && origin)
        active.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    return active;
}

QList<quint64> X11Desktop::stackingOrder()
{
    QList<quint64> windows;
    auto* c = connection();
    if (!c)
        return windows;
    const auto reply = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootWindow(c), atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    if (!reply || reply->format != 32)
        return windows;
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        windows.append(values[i]);
    return windows;
}

void X11Desktop::activateWindow(quint64 window)
{
    auto* c = connection();
    if (!c || window == 0)
        return;
    const auto attributes = owned(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), nullptr));
    if (!attributes)
        return;
    // Source 2: a pager or similar acting for the user. Window managers weigh a request by its
    // time against the focused window's last input; one without a time some take as stale.
    sendToRoot(c, static_cast<xcb_window_t>(window), atom(c, "_NET_ACTIVE_WINDOW"), {2, currentServerTime(), 0});
    xcb_flush(c);
}

bool X11Desktop::hasInputFocus(quint64 window)
{
    auto* c = connection();
    if (!c || window == 0)
        return false;
    const auto focus = owned(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus)
        return false;
    const xcb_window_t root = rootWindow(c);
    // The focus may sit on a window inside the top-level one; climb to the root from it.
    xcb_window_t current = focus->focus;
    for (int depth = 0;
         depth < 16 && current != XCB_WINDOW_NONE && current != XCB_INPUT_FOCUS_POINTER_ROOT && current != root;
         ++depth) {
        if (current == window)
            return true;
        const auto tree = owned(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return false;
        current = tree->parent;
    }
    return false;
}

bool X11Desktop::isInputGrabbedElsewhere()
{
    if (!connection())
        return false;
    // A connection of its own: a grab made and let go of on Qt's would end a grab of Qt's own.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto close = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>(c, &xcb_disconnect);
    if (xcb_connection_has_error(c))
        return false;
    const xcb_window_t root = rootWindow(c);
    const auto keyboardCookie =
        xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const auto pointerCookie = xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME);
    const auto keyboard = owned(xcb_grab_keyboard_reply(c, keyboardCookie, nullptr));
    const auto pointer = owned(xcb_grab_pointer_reply(c, pointerCookie, nullptr));
    // Let go of at once: only a key or click of that instant goes to this connection rather than
    // to a window.
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    const auto grabbed = [](uint8_t status) {
        return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN;
    };
    return (keyboard && grabbed(keyboard->status)) || (pointer && grabbed(pointer->status));
}

QList<quint32> X11Desktop::keysDown()
{
    auto* c = connection();
    if (!c)
        return {};
    const auto keymap = owned(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    if (!keymap)
        return {};
    QList<quint32> down;
    for (quint32 code = 0; code < 256; ++code) {
        if (keymap->keys[code / 8] & (1u << (code % 8)))
            down.append(code);
    }
    return down;
}

void X11Desktop::setAlertWindowStates(quint64 window)
{
    auto* c = connection();
    if (!c || window == 0)
        return;
    const auto target = static_cast<xcb_window_t>(window);
    // KWin keeps a window out of its window switcher by a state of its own.
    const auto named = atoms<8>(c, {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN",
                                    "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                                    "_KDE_NET_WM_STATE_SKIP_SWITCHER", "_NET_WM_DESKTOP"});
    const xcb_atom_t netWmState = named[0];
    const xcb_atom_t netWmDesktop = named[7];
    // The states already on the window (Qt's own among them) stay; each one is listed once, also
    // when the window is shown again after being hidden.
    QList<xcb_atom_t> states;
    const auto present =
        owned(xcb_get_property_reply(c, xcb_get_property(c, 0, target, netWmState, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (present && present->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(present.get()));
        const int count = xcb_get_property_value_length(present.get()) / 4;
        for (int i = 0; i < count; ++i)
            states.append(values[i]);
    }
    for (size_t i = 1; i <= 6; ++i) {
        if (named[i] != XCB_ATOM_NONE && !states.contains(named[i]))
            states.append(named[i]);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, target, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.constData());
    // On every desktop.
    const uint32_t allDesktops = 0xFFFFFFFFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, target, netWmDesktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(c);
}

} // namespace quorvane
