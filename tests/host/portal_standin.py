#!/usr/bin/python3
# A desktop portal's file chooser for tests: records each request as a JSON line in
# $PORTAL_LOG and answers with the next of the "|"-separated $PORTAL_ANSWERS (a file URI, or
# "cancel"). Touches $PORTAL_READY once it owns the portal's bus name.
import json
import os

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
answers = os.environ["PORTAL_ANSWERS"].split("|")
log = open(os.environ["PORTAL_LOG"], "a", encoding="utf-8")


def plain(value):
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32, int)):
        return int(value)
    return str(value)


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class FileChooser(dbus.service.Object):
    def answer(self, method, sender, parent, title, options):
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        log.write(json.dumps({"method": method, "parent": str(parent), "title": str(title),
                              "options": plain(options)}, ensure_ascii=False) + "\n")
        log.flush()
        request = Request(bus, path)
        reply = answers.pop(0) if answers else "cancel"

        def respond():
            if reply == "cancel":
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            else:
                request.Response(dbus.UInt32(0), dbus.Dictionary(
                    {"uris": dbus.Array([reply], signature="s")}, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.timeout_add(20, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        return self.answer("OpenFile", sender, parent, title, options)

    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        return self.answer("SaveFile", sender, parent, title, options)


bus = dbus.SessionBus()
name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
FileChooser(bus, "/org/freedesktop/portal/desktop")
open(os.environ["PORTAL_READY"], "w").close()
GLib.MainLoop().run()
