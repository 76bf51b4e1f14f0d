/*
 * Checks, on X11 only, whether some client owns the first screen's system-tray selection. It
 * interns the selection's atom and asks the server for the selection's owner, and a unique_ptr
 * frees each reply.
 */
#include "platform/TrayHosts.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quorvane::TrayHosts {

bool hasXEmbedManager()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    // The tray of the first screen, the one whose root window the program's windows use.
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    // The only-if-exists flag is set: if no client has interned the name, the server returns no
    // atom and the answer is false, and no atom is created.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace quorvane::TrayHosts
