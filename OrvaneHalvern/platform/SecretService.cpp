/*
 * Reads, writes and deletes a keyring item found by its attributes. Each public operation hands a
 * lambda to the one SecretThread and blocks until it is done; there it gets the connection,
 * searches, stops if a match is locked, and only then acts. Failures are thrown inside the lambda
 * and reach the caller through the task's future. The connection is touched only on that thread,
 * so it needs no mutex; an error showing that the service is gone drops it, and the next operation
 * opens a new one.
 */
#include "platform/SecretService.h"

// clang-format off
// GLib's headers use the word `signals`, which Qt defines as a macro; no Qt
// code follows in this file.
#undef signals
#include <libsecret/secret.h>
// clang-format on

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace halvern {

namespace {

// The thread that owns the connection: a GLib main loop on its own context,
// so replies and the service's signals are dispatched here and nowhere else.
class SecretThread {
public:
    static SecretThread& shared() {
        // Never destroyed: the loop runs until the process ends, and a static
        // destructor must not wait for a thread.
        static SecretThread* thread = new SecretThread;
        return *thread;
    }

    // Runs `work` on the loop thread and returns its result or rethrows its exception. The caller
    // blocks until then, so `work` may capture the caller's locals by reference.
    template <typename Work>
    auto run(Work work) -> decltype(work()) {
        using Result = decltype(work());
        // Queuing from the loop thread itself would wait for a loop that is busy waiting.
        if (std::this_thread::get_id() == id_) return work();
        // std::function needs a copyable target and packaged_task can only be moved, hence the
        // shared_ptr. The task also catches what `work` throws, so no exception passes through
        // GLib's C frames.
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        std::future<Result> result = task->get_future();
        auto* boxed = new std::function<void()>([task] { (*task)(); });
        // A task queued before the loop has started waits in the context and runs once it does.
        // The last argument frees the box after the single run.
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return result.get();
    }

    // The connection, opened on first use; none with the connection's error.
    SecretService* service(GError** error) {
        // The pointer returned is borrowed: callers must not unref it. A failed open leaves
        // service_ null, so the next call tries again.
        if (!service_)
            service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                nullptr, error);
        return service_;
    }

    // After a failure that means the service went away: the next call connects again.
    void dropIfGone(const GError* error) {
        if (!error || !service_) return;
        // Other errors keep the connection. The last two cover a service that answers but no
        // longer knows the object called, as can happen after it restarts.
        const bool gone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
                          g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
        if (gone) {
            g_object_unref(service_);
            // fail() throws right after this, so the borrowed pointer its caller still holds is
            // not used again.
            service_ = nullptr;
        }
    }

private:
    SecretThread() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<std::thread::id> started;
        auto startedId = started.get_future();
        // The constructor waits for the new thread's id, so run() can compare against id_ from the
        // first call on.
        thread_ = std::thread([this, &started] {
            // GDBus delivers signals to the context that is the thread's default when a proxy is
            // made, so this must come before any connection is opened.
            g_main_context_push_thread_default(context_);
            started.set_value(std::this_thread::get_id());
            g_main_loop_run(loop_);
        });
        id_ = startedId.get();
        thread_.detach();
    }

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::thread::id id_;
    SecretService* service_ = nullptr;
};

// Takes ownership of `error`, so its message is copied before it is freed. A null error gives an
// empty message and code 0.
[[noreturn]] void fail(GError* error, SecretThread& thread) {
    thread.dropIfGone(error);
    std::string message = error && error->message ? error->message : "";
    const int code = error ? error->code : 0;
    if (error) g_error_free(error);
    throw SecretServiceError(SecretServiceError::Kind::failed, std::move(message), code);
}

[[noreturn]] void failLocked() { throw SecretServiceError(SecretServiceError::Kind::locked, {}, 0); }

// Owns the list and one reference to each item, and frees them also when a failure throws. It must
// not be copied, or both copies would free the list.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct HashTable {
    GHashTable* table;
    ~HashTable() { g_hash_table_unref(table); }
};

}  // namespace

// SecretSchema holds bare char pointers; the strings beside it own that text and must live as long
// and stay in place.
struct SecretServiceItem::Schema {
    std::string name;
    std::vector<std::string> attributeNames;
    SecretSchema schema{};
};

SecretServiceItem::SecretServiceItem(std::string schema, Attributes attributes, std::string label)
    : schema_(new Schema), attributes_(std::move(attributes)), label_(std::move(label)) {
    schema_->name = std::move(schema);
    schema_->schema.name = schema_->name.c_str();
    // Searches go by the attributes alone, so items stored under another schema name match too.
    schema_->schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    // Without the reserve, a growing vector would move its strings, and the pointers taken from
    // short ones would dangle.
    schema_->attributeNames.reserve(attributes_.size());
    // The schema's array has 32 entries and a null name ends it, so at most 31 are filled.
    for (std::size_t i = 0; i < attributes_.size() && i < 31; ++i) {
        schema_->attributeNames.push_back(attributes_[i].first);
        schema_->schema.attributes[i].name = schema_->attributeNames.back().c_str();
        schema_->schema.attributes[i].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    }
}

SecretServiceItem::~SecretServiceItem() { delete schema_; }

namespace {

// The table borrows the strings and copies nothing, so `attributes` must outlive it. Of a repeated
// name the last value counts.
HashTable attributeTable(const SecretServiceItem::Attributes& attributes) {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [name, value] : attributes)
        g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    return HashTable{table};
}

// The matching items; never unlocks (no SECRET_SEARCH_UNLOCK).
GList* search(SecretThread& thread, SecretService* service, const SecretSchema* schema,
              const SecretServiceItem::Attributes& attributes, bool loadSecrets) {
    HashTable table = attributeTable(attributes);
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL only one match would come back, and the lock check, lastModified
    // and remove need them all.
    const int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GList* items =
        secret_service_search_sync(service, schema, table.table, SecretSearchFlags(flags), nullptr, &error);
    // A null list alone just means no match; only `error` tells a failure. The caller owns the
    // list returned.
    if (error) fail(error, thread);
    return items;
}

bool anyLocked(GList* items) {
    for (GList* l = items; l; l = l->next)
        if (secret_item_get_locked(SECRET_ITEM(l->data))) return true;
    return false;
}

// On equal times the first in the list stays: of 100, 300, 300 the second is taken. The result is
// borrowed from the list, and null for an empty one.
SecretItem* lastModified(GList* items) {
    SecretItem* best = nullptr;
    for (GList* l = items; l; l = l->next) {
        SecretItem* item = SECRET_ITEM(l->data);
        if (!best || secret_item_get_modified(item) > secret_item_get_modified(best)) best = item;
    }
    return best;
}

SecretService* connect(SecretThread& thread) {
    GError* error = nullptr;
    SecretService* service = thread.service(&error);
    if (!service) fail(error, thread);
    return service;
}

}  // namespace

std::optional<SecureBytes> SecretServiceItem::read() const {
    SecretThread& thread = SecretThread::shared();
    return thread.run([&]() -> std::optional<SecureBytes> {
        SecretService* service = connect(thread);
        ItemList list{search(thread, service, &schema_->schema, attributes_, true)};
        if (!list.items) return std::nullopt;
        // A locked item is never taken for a missing one: the next write would
        // then replace a book that could not be read.
        if (anyLocked(list.items)) failLocked();
        SecretItem* item = lastModified(list.items);
        // Null when the search did not bring the secret along; it is then loaded for this item
        // alone.
        SecretValue* value = secret_item_get_secret(item);
        if (!value) {
            GError* error = nullptr;
            if (!secret_item_load_secret_sync(item, nullptr, &error)) fail(error, thread);
            value = secret_item_get_secret(item);
            if (!value) throw SecretServiceError(SecretServiceError::Kind::failed, {}, 0);
        }
        gsize length = 0;
        // Copied by length, not up to a NUL, so binary secrets stay whole.
        const gchar* bytes = secret_value_get(value, &length);
        SecureBytes out(reinterpret_cast<const unsigned char*>(bytes),
                        reinterpret_cast<const unsigned char*>(bytes) + length);
        // libsecret keeps its copy in its own wiped memory.
        secret_value_unref(value);
        return out;
    });
}

void SecretServiceItem::write(const SecureBytes& secret, const std::string& contentType) const {
    SecretThread& thread = SecretThread::shared();
    thread.run([&] {
        SecretService* service = connect(thread);
        ItemList list{search(thread, service, &schema_->schema, attributes_, false)};
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                              gssize(secret.size()), contentType.c_str());
        // Releases the value on each way out, including the throws below.
        struct ValueRef {
            SecretValue* value;
            ~ValueRef() { secret_value_unref(value); }
        } valueRef{value};
        GError* error = nullptr;
        if (list.items) {
            if (anyLocked(list.items)) failLocked();
            // Updates the same item that read() would choose among several matches.
            if (!secret_item_set_secret_sync(lastModified(list.items), value, nullptr, &error))
                fail(error, thread);
            return;
        }
        // Only an existing collection: making one would prompt for its password.
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        // The error is checked first, since a null collection without one means that the alias
        // points nowhere.
        if (error) fail(error, thread);
        if (!collection) throw SecretServiceError(SecretServiceError::Kind::noCollection, {}, 0);
        struct CollectionRef {
            SecretCollection* collection;
            ~CollectionRef() { g_object_unref(collection); }
        } collectionRef{collection};
        // Creating an item in a locked collection would need an unlock, and so a prompt.
        if (secret_collection_get_locked(collection)) failLocked();
        HashTable table = attributeTable(attributes_);
        SecretItem* item = secret_item_create_sync(collection, &schema_->schema, table.table, label_.c_str(),
                                                   value, SECRET_ITEM_CREATE_NONE, nullptr, &error);
        if (!item) fail(error, thread);
        g_object_unref(item);
    });
}

void SecretServiceItem::remove() const {
    SecretThread& thread = SecretThread::shared();
    thread.run([&] {
        SecretService* service = connect(thread);
        ItemList list{search(thread, service, &schema_->schema, attributes_, false)};
        if (!list.items) return;
        // secret_service_clear_sync is not used: on a locked collection it
        // reports neither success nor an error and deletes nothing.
        if (anyLocked(list.items)) failLocked();
        for (GList* l = list.items; l; l = l->next) {
            GError* error = nullptr;
            if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &error)) fail(error, thread);
        }
    });
}

}  // namespace halvern
