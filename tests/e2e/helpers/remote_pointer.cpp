// Moves the pointer of a GNOME Shell session through mutter's remote desktop interface, the one
// route by which motion made from outside reaches the clients of a nested shell. The session
// lives as long as this process's bus connection, so the harness keeps it running and sends it
// moves through a pipe.
//
// Usage: kelvaro_e2e_remote_pointer COMMANDS REPLIES
// Reads lines "DX DY" (a relative motion) or "click CODE" (a press and release of the button
// with that Linux input code) from the named pipe COMMANDS, sends each and then
// appends "done N" (N counting from 1) to the file REPLIES, after "ready" once the session has
// started. Reaches the bus named in DBUS_SESSION_BUS_ADDRESS.
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* Service = "org.gnome.Mutter.RemoteDesktop";

GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* arguments) {
    // Each error once, so that a retried call that keeps failing says why without flooding.
    static std::string lastError;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, Service, path, interface, method, arguments, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
        const std::string text = std::string(method) + ": " + error->message;
        if (text != lastError) {
            std::cerr << text << std::endl;
            lastError = text;
        }
        g_error_free(error);
    }
    return reply;
}

void reply(const std::string& path, const std::string& line) {
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kelvaro_e2e_remote_pointer COMMANDS REPLIES\n";
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::cerr << "no session bus: " << error->message << "\n";
        return 1;
    }
    // The shell takes its name on the bus a while after its Wayland socket is there, the
    // longer on a loaded machine.
    constexpr int Attempts = 1500;
    GVariant* created = nullptr;
    for (int attempt = 0; attempt < Attempts && created == nullptr; ++attempt) {
        if (attempt > 0) {
            g_usleep(100 * 1000);
        }
        created = call(bus, "/org/gnome/Mutter/RemoteDesktop", Service, "CreateSession", nullptr);
    }
    if (created == nullptr) {
        return 1;
    }
    const char* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    const std::string session = path;
    g_variant_unref(created);
    const char* interface = "org.gnome.Mutter.RemoteDesktop.Session";
    GVariant* started = call(bus, session.c_str(), interface, "Start", nullptr);
    if (started == nullptr) {
        return 1;
    }
    g_variant_unref(started);
    reply(argv[2], "ready");

    std::ifstream commands(argv[1]);
    int count = 0;
    for (std::string line; std::getline(commands, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        GVariant* moved = nullptr;
        if (word == "click") {
            // Linux's code of the button, 272 for the left one.
            int button = 0;
            words >> button;
            moved = call(bus, session.c_str(), interface, "NotifyPointerButton",
                         g_variant_new("(ib)", button, TRUE));
            if (moved != nullptr) {
                g_variant_unref(moved);
                moved = call(bus, session.c_str(), interface, "NotifyPointerButton",
                             g_variant_new("(ib)", button, FALSE));
            }
        } else {
            double dx = std::stod(word);
            double dy = 0;
            words >> dy;
            moved = call(bus, session.c_str(), interface, "NotifyPointerMotionRelative",
                         g_variant_new("(dd)", dx, dy));
        }
        if (moved == nullptr) {
            return 1;
        }
        g_variant_unref(moved);
        // A round trip, so that the motion has reached the shell before the reply.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        reply(argv[2], "done " + std::to_string(++count));
    }
    call(bus, session.c_str(), interface, "Stop", nullptr);
    g_object_unref(bus);
    return 0;
}
