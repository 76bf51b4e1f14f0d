#!/usr/bin/python3
"""The whole screen as KWin draws it, saved as an image file.

  kwin-screenshot.py <file>

KWin writes the pixels into a pipe handed to it and answers with their layout; ImageMagick's
convert writes the file. The compositor runs with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1.
"""
import os
import subprocess
import sys

import dbus

# QImage's formats whose pixels are 32-bit words, 0xAARRGGBB: blue first in memory.
BGRA_FORMATS = {4: "RGB32", 5: "ARGB32", 6: "ARGB32_Premultiplied"}

bus = dbus.SessionBus()
screenshot = dbus.Interface(bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2"),
                            "org.kde.KWin.ScreenShot2")
reader, writer = os.pipe()
layout = screenshot.CaptureActiveScreen(dbus.Dictionary({}, signature="sv"), dbus.types.UnixFd(writer))
os.close(writer)
chunks = []
while chunk := os.read(reader, 1 << 20):
    chunks.append(chunk)
data = b"".join(chunks)

width, height, stride, image_format = (int(layout[key]) for key in ("width", "height", "stride", "format"))
if image_format not in BGRA_FORMATS or len(data) < stride * height:
    sys.exit("unexpected screenshot: format %d, %d bytes for %dx%d" % (image_format, len(data), width, height))
rows = b"".join(data[row * stride:row * stride + width * 4] for row in range(height))
subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "bgra:-", "-alpha", "off", sys.argv[1]],
               input=rows, check=True)
