#!/usr/bin/python3
"""What GNOME Shell itself says about its windows, and keys typed through mutter.

  gnome-shell-view.py windows              one line per window: title, focus, size, client type
  gnome-shell-view.py screenshot <file>    the whole screen as GNOME Shell draws it
  gnome-shell-view.py key <keycode>        presses and releases one key by its evdev code
                                           (1 Escape, 28 Return, 30 a)
  gnome-shell-view.py keys                 one virtual keyboard for as long as standard input
                                           lasts, driven line by line: "press <keycode>",
                                           "release <keycode>", "tap <keycode>", "sleep <ms>"

GNOME Shell answers its window list and screenshots only to the desktop portal: for those this
helper takes the portal's name on the (private) session bus first.
"""
import sys
import time

import dbus

bus = dbus.SessionBus()
command = sys.argv[1]
if command in ("windows", "screenshot"):
    bus.request_name("org.freedesktop.impl.portal.desktop.gnome")
    time.sleep(0.2)  # the shell learns the name's owner from the bus

if command == "windows":
    introspect = dbus.Interface(bus.get_object("org.gnome.Shell", "/org/gnome/Shell/Introspect"),
                                "org.gnome.Shell.Introspect")
    for _, window in introspect.GetWindows().items():
        client = {0: "wayland", 1: "x11"}.get(int(window.get("client-type", -1)), "?")
        print("window title=%r focus=%d size=%dx%d client=%s hidden=%d" % (
            str(window.get("title", "")), bool(window.get("has-focus", False)), int(window.get("width", 0)),
            int(window.get("height", 0)), client, bool(window.get("is-hidden", False))))
elif command == "screenshot":
    shot = dbus.Interface(bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot"),
                          "org.gnome.Shell.Screenshot")
    ok, path = shot.Screenshot(False, False, sys.argv[2])
    print("screenshot ok=%d %s" % (ok, path))
elif command in ("key", "keys"):
    remote = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
                            "org.gnome.Mutter.RemoteDesktop")
    session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", remote.CreateSession()),
                             "org.gnome.Mutter.RemoteDesktop.Session")
    session.Start()
    time.sleep(0.3)  # the new virtual keyboard reaches the focused client first
if command == "keys":
    for line in sys.stdin:
        words = line.split()
        if len(words) != 2:
            continue
        action, value = words[0], int(words[1], 0)
        if action == "sleep":
            time.sleep(value / 1000)
            continue
        if action in ("press", "tap"):
            session.NotifyKeyboardKeycode(dbus.UInt32(value), True)
        if action == "tap":
            time.sleep(0.03)
        if action in ("release", "tap"):
            session.NotifyKeyboardKeycode(dbus.UInt32(value), False)
        print("%.3f %s" % (time.monotonic(), line.strip()), flush=True)
    session.Stop()
elif command == "key":
    keycode = int(sys.argv[2], 0)
    session.NotifyKeyboardKeycode(dbus.UInt32(keycode), True)
    time.sleep(0.05)
    session.NotifyKeyboardKeycode(dbus.UInt32(keycode), False)
    time.sleep(0.3)
    session.Stop()
    print("key %d" % keycode)
