// Stands in for logind and the display manager on a session's private system bus, for the
// desktops' own lock screens: GNOME Shell only locks where a display manager answers and logind
// knows its session, and KWin's locker unlocks when logind tells the session to. One session,
// active, whose lock hint its locker sets.
//
// Usage: kelvaro_e2e_login_stand_in ID
// Serves the session ID on the bus named in DBUS_SYSTEM_BUS_ADDRESS and prints "ready" once both
// names are taken. SIGUSR1 sends the session's Unlock, as `loginctl unlock-session` makes logind
// do, and SIGUSR2 its Lock; SIGTERM ends it.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* LoginService = "org.freedesktop.login1";
constexpr const char* ManagerPath = "/org/freedesktop/login1";
constexpr const char* SessionPath = "/org/freedesktop/login1/session/kelvaro";
constexpr const char* SessionInterface = "org.freedesktop.login1.Session";
constexpr const char* DisplayManagerService = "org.gnome.DisplayManager";
constexpr const char* DisplayManagerPath = "/org/gnome/DisplayManager/Manager";

// GDBus checks each incoming call against this description before methodCall sees it, so the
// argument types unpacked there are the ones declared here. main picks the interfaces by index,
// which makes their order matter: 0 is the manager, 1 the session, 2 the display manager.
const char* const Introspection = R"xml(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <method name="SetLockedHint"><arg type="b" direction="in"/></method>
    <method name="Lock"/>
    <method name="Unlock"/>
    <method name="Activate"/>
    <signal name="Lock"/>
    <signal name="Unlock"/>
    <property name="Id" type="s" access="read"/>
    <property name="Name" type="s" access="read"/>
    <property name="Active" type="b" access="read"/>
    <property name="LockedHint" type="b" access="read"/>
    <property name="Class" type="s" access="read"/>
    <property name="Type" type="s" access="read"/>
    <property name="State" type="s" access="read"/>
    <property name="Remote" type="b" access="read"/>
    <property name="Seat" type="(so)" access="read"/>
    <property name="User" type="(uo)" access="read"/>
  </interface>
  <interface name="org.gnome.DisplayManager.Manager">
    <method name="RegisterSession"><arg type="a{sv}" direction="in"/></method>
    <method name="RegisterDisplay"><arg type="a{sv}" direction="in"/></method>
    <property name="Version" type="s" access="read"/>
  </interface>
</node>)xml";

// Shared as user data by the D-Bus callbacks and the Lock and Unlock signal handlers. They all run
// from main's loop in one thread, so nothing is locked; the object lives on main's stack and has
// to outlast the loop.
struct StandIn {
    GDBusConnection* bus = nullptr;
    std::string id;
    // Changes only when a client calls SetLockedHint; sending Lock or Unlock leaves it as it is.
    bool lockedHint = false;
    int namesTaken = 0;
};

// Broadcasts a signal without arguments from the session's object; the Lock and Unlock methods and
// the process signals both end here. The flush blocks until the message is written out instead of
// leaving it queued.
void emitSession(StandIn& self, const char* signal) {
    g_dbus_connection_emit_signal(self.bus, nullptr, SessionPath, SessionInterface, signal, nullptr,
                                  nullptr);
    g_dbus_connection_flush_sync(self.bus, nullptr, nullptr);
}

void setLockedHint(StandIn& self, bool locked) {
    // An unchanged hint is not announced: starting from false, two calls of SetLockedHint(true)
    // give one PropertiesChanged.
    if (self.lockedHint == locked) {
        return;
    }
    // Stored before the signal goes out, so that a client reading the property in answer to it
    // gets the new value.
    self.lockedHint = locked;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "LockedHint", g_variant_new_boolean(locked));
    // The new value travels in the dictionary, and the nullptr stands for an empty list of
    // invalidated properties. g_variant_new consumes the builder, so it is not cleared here.
    g_dbus_connection_emit_signal(
        self.bus, nullptr, SessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        g_variant_new("(sa{sv}as)", SessionInterface, &changed, nullptr), nullptr);
}

// Serves all three interfaces and chooses by the method's name alone, which works as long as no
// name means different things in two of them. Each path has to answer the invocation exactly once,
// or the caller waits for its timeout.
void methodCall(GDBusConnection*, const char*, const char*, const char* interface,
                const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                gpointer data) {
    StandIn& self = *static_cast<StandIn*>(data);
    const std::string name = method;
    // The arguments are not looked at: whatever id or pid is asked for, the answer is the one
    // session.
    if (name == "GetSession" || name == "GetSessionByPID") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", SessionPath));
    } else if (name == "Inhibit") {
        // The inhibition lasts as long as the caller holds its end of a pipe; this one never
        // acts on it.
        int ends[2];
        if (pipe(ends) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation,
                                                       "org.freedesktop.DBus.Error.Failed", "pipe");
            return;
        }
        // The list takes ownership of the read end, so that end is not closed by hand.
        GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[0], 1);
        // The 0 is an index into the descriptor list, not a descriptor: its first and only entry,
        // the read end.
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0),
                                                                fds);
        g_object_unref(fds);
    } else if (name == "SetLockedHint") {
        // "(b)" writes a gboolean, which is an int, so a C++ bool cannot be its target.
        gboolean locked = FALSE;
        g_variant_get(parameters, "(b)", &locked);
        setLockedHint(self, locked != FALSE);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Lock" || name == "Unlock") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        emitSession(self, method);
    } else {
        (void)interface;
        // RegisterSession, RegisterDisplay and Activate land here and are accepted without effect.
        // The empty reply fits because they declare no out argument; a method with one needs its
        // own branch.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// Builds a new value for each read and hands it over to GDBus. Only Id, LockedHint and User depend
// on the process or its state; the rest are constants.
GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*, const char* property,
                      GError**, gpointer data) {
    const StandIn& self = *static_cast<StandIn*>(data);
    const std::string name = property;
    if (name == "Id") {
        return g_variant_new_string(self.id.c_str());
    }
    if (name == "Name") {
        return g_variant_new_string("nobody");
    }
    if (name == "Active") {
        return g_variant_new_boolean(TRUE);
    }
    if (name == "LockedHint") {
        return g_variant_new_boolean(self.lockedHint);
    }
    if (name == "Class") {
        return g_variant_new_string("user");
    }
    if (name == "Type") {
        return g_variant_new_string("wayland");
    }
    if (name == "State") {
        return g_variant_new_string("active");
    }
    if (name == "Remote") {
        return g_variant_new_boolean(FALSE);
    }
    if (name == "Seat") {
        return g_variant_new("(so)", "seat0", "/org/freedesktop/login1/seat/seat0");
    }
    if (name == "User") {
        return g_variant_new("(uo)", static_cast<guint32>(getuid()),
                             "/org/freedesktop/login1/user/self");
    }
    if (name == "Version") {
        return g_variant_new_string("43.0");
    }
    return nullptr;
}

// Runs once for each name granted, in whichever order. The 2 has to match the number of names main
// asks for, and std::endl flushes, so a reader on a pipe gets the line at once.
void nameTaken(GDBusConnection*, const char*, gpointer data) {
    StandIn& self = *static_cast<StandIn*>(data);
    if (++self.namesTaken == 2) {
        std::cout << "ready" << std::endl;
    }
}

// GLib calls this also when a name already has another owner at the time of the request, so the
// helper ends rather than go on with one name.
void nameLost(GDBusConnection*, const char* name, gpointer) {
    std::cerr << "cannot take " << name << std::endl;
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kelvaro_e2e_login_stand_in ID\n";
        return 2;
    }
    StandIn self;
    self.id = argv[1];
    GError* error = nullptr;
    self.bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (self.bus == nullptr) {
        std::cerr << "no system bus: " << error->message << "\n";
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(Introspection, &error);
    if (node == nullptr) {
        std::cerr << error->message << "\n";
        return 1;
    }
    const GDBusInterfaceVTable vtable{methodCall, getProperty, nullptr, {}};
    // The objects are registered before the names are requested, so a client that sees a name
    // appear finds its object already there.
    g_dbus_connection_register_object(self.bus, ManagerPath, node->interfaces[0], &vtable, &self,
                                      nullptr, nullptr);
    g_dbus_connection_register_object(self.bus, SessionPath, node->interfaces[1], &vtable, &self,
                                      nullptr, nullptr);
    g_dbus_connection_register_object(self.bus, DisplayManagerPath, node->interfaces[2], &vtable,
                                      &self, nullptr, nullptr);
    for (const char* name : {LoginService, DisplayManagerService}) {
        g_bus_own_name_on_connection(self.bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, nameTaken,
                                     nameLost, &self, nullptr);
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // GLib runs these handlers from the loop and not in signal context, which is why they may make
    // D-Bus calls. "ready" is also printed from the loop, after all three are installed, so a
    // signal sent once it is read finds its handler; a SIGUSR1 before that would end the process
    // by default.
    g_unix_signal_add(
        SIGUSR1,
        [](gpointer data) -> gboolean {
            emitSession(*static_cast<StandIn*>(data), "Unlock");
            return G_SOURCE_CONTINUE;
        },
        &self);
    g_unix_signal_add(
        SIGUSR2,
        [](gpointer data) -> gboolean {
            emitSession(*static_cast<StandIn*>(data), "Lock");
            return G_SOURCE_CONTINUE;
        },
        &self);
    g_unix_signal_add(
        SIGTERM,
        [](gpointer data) -> gboolean {
            // Only makes g_main_loop_run return, so the cleanup below still runs and the exit code
            // is 0.
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_dbus_node_info_unref(node);
    g_object_unref(self.bus);
    return 0;
}
