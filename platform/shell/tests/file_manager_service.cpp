/*
 * Runs a test file manager that answers org.freedesktop.FileManager1 on a given bus. The
 * constructor opens its own connection, registers the object and claims the name while a private
 * main context is the thread default. It then starts a thread that runs that context's loop, so
 * OnCall runs there and writes the log. The destructor quits the loop from inside it and joins the
 * thread. Only then does it unregister the object, close the connection and free the node, loop
 * and context.
 */
#include "file_manager_service.h"

#include <gio/gio.h>

#include <fstream>
#include <thread>

namespace shelltest {
namespace {

// Declares only ShowItems, taking an array of URIs and a startup id string; interfaces[0] of this
// XML is what gets registered.
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
    "</method></interface></node>";

}  // namespace

struct FileManagerService::State {
    std::string log;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    // Set only when registration succeeded and RequestName answered 1; Ready reports it.
    bool ready = false;
    std::thread thread;

    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto* state = static_cast<State*>(data);
        // Any other method gets UnknownMethod with its name as the message, and nothing is logged.
        if (g_strcmp0(method, "ShowItems") != 0) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
            return;
        }
        GVariantIter* uris = nullptr;
        const gchar* startupId = nullptr;
        // The & borrows the startup id from parameters; the URI iterator is newly allocated and
        // freed below.
        g_variant_get(parameters, "(as&s)", &uris, &startupId);
        std::string line;
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri))
            line += (line.empty() ? "" : "\t") + std::string(uri);
        g_variant_iter_free(uris);
        // The log is reopened in append mode for each call, so lines from successive calls
        // accumulate, each flushed when the temporary stream closes.
        std::ofstream(state->log, std::ios::app) << line << "\n";
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
};

FileManagerService::FileManagerService(const std::string& busAddress, const std::string& logPath)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.log = logPath;
    s.context = g_main_context_new();
    s.loop = g_main_loop_new(s.context, FALSE);
    // Calls to the object are dispatched in the context current when it is
    // registered: ours, run by our thread.
    g_main_context_push_thread_default(s.context);
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    s.connection = g_dbus_connection_new_for_address_sync(busAddress.c_str(), flags, nullptr,
                                                          nullptr, nullptr);
    s.node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // If the bus cannot be reached or the XML fails to parse, nothing is registered and ready
    // stays false; the loop thread still starts, so the destructor takes the same path.
    if (s.connection && s.node) {
        // &s is the user data handed to OnCall; State lives on the heap, so its address stays
        // fixed for the object's life.
        static const GDBusInterfaceVTable vtable = {State::OnCall, nullptr, nullptr, {}};
        s.registration =
            g_dbus_connection_register_object(s.connection, "/org/freedesktop/FileManager1",
                                              s.node->interfaces[0], &vtable, &s, nullptr, nullptr);
        // DBUS_NAME_FLAG_DO_NOT_QUEUE; reply 1: now the primary owner.
        GVariant* reply = g_dbus_connection_call_sync(
            s.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // A null reply, on error or after the 5000 ms timeout, leaves ready false.
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            s.ready = s.registration != 0 && result == 1;
            g_variant_unref(reply);
        }
    }
    // Popping releases this thread's hold on the context, so the loop thread can acquire it as its
    // own default.
    g_main_context_pop_thread_default(s.context);
    // The lambda captures a reference to the heap State, not to a stack variable, so the reference
    // outlives the constructor.
    s.thread = std::thread([&s] {
        g_main_context_push_thread_default(s.context);
        g_main_loop_run(s.loop);
        g_main_context_pop_thread_default(s.context);
    });
}

FileManagerService::~FileManagerService() {
    State& s = *state_;
    // Quit from inside the loop, so a quit before it runs is not lost.
    g_main_context_invoke(
        s.context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        s.loop);
    s.thread.join();
    // Done only after the join, so no OnCall can run while the object is unregistered and the
    // connection closed.
    if (s.connection) {
        if (s.registration) g_dbus_connection_unregister_object(s.connection, s.registration);
        g_dbus_connection_close_sync(s.connection, nullptr, nullptr);
        g_object_unref(s.connection);
    }
    if (s.node) g_dbus_node_info_unref(s.node);
    // Dispatches what the connection left behind before the context goes.
    while (g_main_context_iteration(s.context, FALSE)) {
    }
    g_main_loop_unref(s.loop);
    g_main_context_unref(s.context);
}

bool FileManagerService::Ready() const { return state_->ready; }

}  // namespace shelltest
