/*
 * Stores, looks up and removes passwords through libsecret's synchronous calls. Each of these
 * first calls Available, which probes the session bus once and caches the answer under the mutex;
 * a false answer is cached too, so later calls return at once. Available takes the mutex itself,
 * so the calls run it before they lock, because std::mutex is not recursive. Every GError and
 * every libsecret result is freed before returning.
 */
#include "app/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

namespace kv::app {

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// A service that owns its name answers in milliseconds; a hung one must not
// hold the window longer than this.
constexpr int kProbeTimeoutMs = 2000;

const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        // One string attribute, "identifier", is the key of each stored item.
        SecretSchema s{};  // the other attributes and private fields stay zero
        s.name = "org.kestrovane.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"identifier", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// Without an address in the environment, GDBus would look for the user bus
// and then try to start a bus of its own (autolaunch): only the first is a
// running desktop.
bool SessionBusConfigured() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Without a bus address and without a runtime directory, there is no user bus to find.
    if (runtime == nullptr || *runtime == '\0') return false;
    std::error_code error;
    // The error_code overload keeps a failed check from throwing; an error counts as no bus.
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// Calls a method of the bus itself that answers with one value.
GVariant* CallBus(GDBusConnection* bus, const char* method, GVariant* parameters,
                  const GVariantType* reply) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, parameters, reply,
                                       G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, nullptr);
}

bool NameOwnedOrActivatable(GDBusConnection* bus) {
    if (GVariant* owned = CallBus(bus, "NameHasOwner", g_variant_new("(s)", kSecretsName),
                                  G_VARIANT_TYPE("(b)"))) {
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        g_variant_unref(owned);
        if (has) return true;
    } else {
        // Without an answer to NameHasOwner, the list of activatable names is not requested.
        return false;  // the bus does not answer
    }
    // Asked only when nobody owns the name: a service that the bus can start counts as present.
    GVariant* names = CallBus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
    if (names == nullptr) return false;
    bool found = false;
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    const gchar* name = nullptr;
    // With "&s" each name is borrowed from the variant, so nothing is freed per name.
    while (g_variant_iter_loop(iter, "&s", &name)) {
        if (g_strcmp0(name, kSecretsName) == 0) found = true;
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    return found;
}

// The item's display label, for example: Kestrovane password for "backup".
std::string Label(std::string_view identifier) {
    return "Kestrovane password for \"" + std::string(identifier) + "\"";
}

}  // namespace

bool CSecretServiceStore::Available() {
    std::lock_guard lock(mutex_);
    // The probe runs once; later calls return the cached result even when it was false.
    if (!available_) available_ = Probe();
    return *available_;
}

bool CSecretServiceStore::Probe() {
    if (!SessionBusConfigured()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    const bool found = NameOwnedOrActivatable(bus);
    g_object_unref(bus);
    return found;
}

bool CSecretServiceStore::Store(std::string_view identifier, std::string_view password) {
    if (!Available()) return false;
    std::lock_guard lock(mutex_);
    // Copied into std::string so that libsecret gets NUL-terminated strings.
    const std::string id(identifier);
    const std::string secret(password);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT,
                                                       Label(id).c_str(), secret.c_str(), nullptr,
                                                       &error, "identifier", id.c_str(), nullptr);
    g_clear_error(&error);
    return stored != FALSE;
}

std::optional<std::string> CSecretServiceStore::Lookup(std::string_view identifier) {
    if (!Available()) return std::nullopt;
    std::lock_guard lock(mutex_);
    const std::string id(identifier);
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(Schema(), nullptr, &error, "identifier", id.c_str(), nullptr);
    g_clear_error(&error);
    // Null both when no item matches and when the lookup failed; the error has already been
    // dropped.
    if (secret == nullptr) return std::nullopt;
    std::string password(secret);
    secret_password_free(secret);
    return password;
}

bool CSecretServiceStore::Remove(std::string_view identifier) {
    if (!Available()) return false;
    std::lock_guard lock(mutex_);
    const std::string id(identifier);
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "identifier", id.c_str(), nullptr);
    // Only an error counts as failure, so removing an identifier that has no item still returns
    // true.
    const bool ok = error == nullptr;
    g_clear_error(&error);
    return ok;
}

}  // namespace kv::app
