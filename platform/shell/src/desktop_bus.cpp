// GIO lives here alone: GLib's TRUE and FALSE must not meet ours.
#include "desktop_bus.h"

#include <gio/gio.h>

namespace shell_detail {
namespace {

// A file manager started on demand may take a few seconds to answer.
constexpr int kFileManagerTimeoutMs = 10000;

std::string Consume(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// A connection of our own for each call: it follows the session address the
// environment names now, and no shared connection outlives its bus.
GDBusConnection* ConnectSessionBus(std::string* error) {
    GError* failure = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!address) {
        *error = Consume(failure);
        return nullptr;
    }
    const auto flags =
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &failure);
    g_free(address);
    if (!connection) *error = Consume(failure);
    return connection;
}

}  // namespace

bool CallFileManagerShowItems(const std::vector<std::string>& uris, std::string* error) {
    GDBusConnection* connection = ConnectSessionBus(error);
    if (!connection) return false;
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &failure);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    if (!reply) {
        *error = Consume(failure);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

bool LaunchDefaultForUri(const std::string& uri, std::string* error) {
    GError* failure = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &failure)) return true;
    *error = Consume(failure);
    return false;
}

}  // namespace shell_detail
