// Lists the windows of a GNOME Shell session, as the shell's introspection interface gives them:
// their titles, sizes and which one has the keyboard.
//
// Usage: kelvaro_e2e_shell_windows
// Prints one line per window, "FOCUSED WIDTH HEIGHT TITLE" (FOCUSED 1 or 0, the size of its
// frame in the layout's pixels), and exits 0; exits 1 when the shell gave no list. Reaches the
// bus named in DBUS_SESSION_BUS_ADDRESS.
//
// The shell answers only the desktop portal's backend, known by its name on the bus. On a
// session bus of the test's own nobody else holds that name, so the helper takes it first.
#include <gio/gio.h>

#include <iostream>
#include <string>

namespace {

constexpr const char* AllowedName = "org.freedesktop.impl.portal.desktop.gnome";
constexpr guint32 NameReplyPrimaryOwner = 1;
// The shell learns of the name's new owner through a signal of its own; a call that overtakes
// it is refused and tried again.
constexpr int Attempts = 50;

bool takeAllowedName(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", AllowedName, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (reply == nullptr) {
        std::cerr << "RequestName: " << error->message << "\n";
        g_error_free(error);
        return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != NameReplyPrimaryOwner) {
        std::cerr << "RequestName: " << AllowedName << " is held by another (" << result << ")\n";
    }
    return result == NameReplyPrimaryOwner;
}

GVariant* windows(GDBusConnection* bus) {
    std::string lastError;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        if (attempt > 0) {
            g_usleep(100 * 1000);
        }
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.gnome.Shell", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect",
            "GetWindows", nullptr, G_VARIANT_TYPE("(a{ta{sv}})"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        if (reply != nullptr) {
            return reply;
        }
        lastError = error->message;
        g_error_free(error);
    }
    std::cerr << "GetWindows: " << lastError << "\n";
    return nullptr;
}

} // namespace

int main() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::cerr << "no session bus: " << error->message << "\n";
        return 1;
    }
    GVariant* reply = takeAllowedName(bus) ? windows(bus) : nullptr;
    if (reply == nullptr) {
        return 1;
    }
    GVariantIter* list = nullptr;
    g_variant_get(reply, "(a{ta{sv}})", &list);
    guint64 id = 0;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(list, "{t@a{sv}}", &id, &properties)) {
        GVariantDict dict;
        g_variant_dict_init(&dict, properties);
        gboolean focused = FALSE;
        guint32 width = 0;
        guint32 height = 0;
        const char* title = "";
        g_variant_dict_lookup(&dict, "has-focus", "b", &focused);
        g_variant_dict_lookup(&dict, "width", "u", &width);
        g_variant_dict_lookup(&dict, "height", "u", &height);
        g_variant_dict_lookup(&dict, "title", "&s", &title);
        std::cout << (focused ? 1 : 0) << " " << width << " " << height << " " << title << "\n";
        g_variant_dict_clear(&dict);
        g_variant_unref(properties);
    }
    g_variant_iter_free(list);
    g_variant_unref(reply);
    g_object_unref(bus);
    return 0;
}
