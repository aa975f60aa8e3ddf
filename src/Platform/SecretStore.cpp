#include "Platform/SecretStore.hpp"

#include "Platform/EnvironmentDuration.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "Platform/Log.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace tarvo {

namespace {

/// errSecIO: the Secret Service failed in a way the other codes do not describe.
constexpr OSStatus errSecIO = -36;

// The schema's name is matched on every search, so items of other programs that happen to use
// the same attribute names are never seen.
const SecretSchema itemSchema = {
    "com.ferrowind.Tarvo.GenericPassword",
    SECRET_SCHEMA_NONE,
    {
        {"class", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"description", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"comment", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"sensitive", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"permanent", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const Log log("keychain");

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

template <typename T> using GPtr = std::unique_ptr<T, ObjectUnref>;
using Table = std::unique_ptr<GHashTable, TableUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;

/// Receives a GError from a libsecret call and frees it afterwards.
class ErrorSlot {
public:
    ~ErrorSlot() {
        if (error_)
            g_error_free(error_);
    }
    GError** out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }

    /// The status for a failed call, logged once (the messages carry no secret). A failure of
    /// the connection itself marks it for renewal (see connectionFailed).
    OSStatus status(std::string_view during) const {
        log.error("{}: {}", during, error_->message);
        if (error_->domain == SECRET_ERROR && error_->code == SECRET_ERROR_IS_LOCKED)
            return errSecInteractionNotAllowed;
        if (error_->domain == G_IO_ERROR && error_->code == G_IO_ERROR_CANCELLED)
            return errSecUserCanceled;
        connectionFailed = true;
        if (error_->domain == G_DBUS_ERROR || error_->domain == G_IO_ERROR)
            return errSecInteractionNotAllowed;
        return errSecIO;
    }

    /// Set on the owner thread by a failure that a new connection may mend: the Secret Service
    /// was replaced (a keyring daemon restarted with --replace) or went away, and libsecret's
    /// kept connection still names the old one.
    static thread_local bool connectionFailed;

private:
    GError* error_ = nullptr;
};

thread_local bool ErrorSlot::connectionFailed = false;

/// What a query says, checked: every key with a value of its kind.
struct Parsed {
    Table attributes; // searchable attributes, as the schema names them
    std::optional<std::string> label;
    std::optional<SecBytes> data;
    bool returnData = false;
    bool hasClass = false;
};

Table newTable() { return Table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)); }

void put(GHashTable* table, const char* name, std::string_view value) {
    g_hash_table_replace(table, g_strdup(name), g_strndup(value.data(), value.size()));
}

std::optional<Parsed> parse(const SecQuery& query) {
    Parsed parsed{newTable()};
    for (const auto& [key, value] : query) {
        const auto* text = std::get_if<std::string>(&value);
        const auto* flag = std::get_if<bool>(&value);
        switch (key) {
        case SecKey::itemClass:
            if (!std::holds_alternative<SecItemClass>(value))
                return std::nullopt;
            put(parsed.attributes.get(), "class", "genp");
            parsed.hasClass = true;
            break;
        case SecKey::protocol:
            if (!std::holds_alternative<SecProtocol>(value))
                return std::nullopt;
            put(parsed.attributes.get(), "protocol", "ssh");
            break;
        case SecKey::service:
        case SecKey::account:
        case SecKey::description:
        case SecKey::comment:
            if (!text)
                return std::nullopt;
            put(parsed.attributes.get(),
                key == SecKey::service       ? "service"
                : key == SecKey::account     ? "account"
                : key == SecKey::description ? "description"
                                             : "comment",
                *text);
            break;
        case SecKey::isSensitive:
        case SecKey::isPermanent:
            if (!flag)
                return std::nullopt;
            put(parsed.attributes.get(), key == SecKey::isSensitive ? "sensitive" : "permanent",
                *flag ? "true" : "false");
            break;
        case SecKey::label:
            if (!text)
                return std::nullopt;
            parsed.label = *text;
            break;
        case SecKey::valueData:
            if (!std::holds_alternative<SecBytes>(value))
                return std::nullopt;
            parsed.data = std::get<SecBytes>(value);
            break;
        case SecKey::returnData:
            if (!flag)
                return std::nullopt;
            parsed.returnData = *flag;
            break;
        }
    }
    return parsed;
}

/// Whether the Secret Service is known not to answer: a call was given up at the limit, and the
/// service has not answered since. Meanwhile every call fails at once with the same status, so a
/// command that reads the keychain several times waits one limit, not one per read. A probe
/// clears it as soon as the service answers anything (see watchUntilAnswered), so a long-running
/// program serves its calls again once the keyring resumes.
class Unanswered {
public:
    static Unanswered& shared() {
        static auto* state = new Unanswered;
        return *state;
    }

    bool now() const { return unanswered_.load(); }

    /// A call was given up: set, and watch the service until it answers.
    void givenUp() {
        unanswered_.store(true);
        if (probing_.exchange(true))
            return;
        const interruptCleanup::InterruptionBlock block;
        std::thread([this] { watchUntilAnswered(); }).detach();
    }

private:
    /// Pings the Secret Service's bus name with no time limit: a stopped daemon answers once it
    /// resumes, a gone one is answered for by the bus at once. Any answer ends the state; a
    /// later call finds out what the service does now.
    void watchUntilAnswered() {
        for (;;) {
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
            if (bus) {
                GVariant* reply = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer",
                    "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, &error);
                if (reply)
                    g_variant_unref(reply);
                g_object_unref(bus);
            }
            const bool timedOut = error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT;
            if (error)
                g_error_free(error);
            if (!timedOut)
                break;
        }
        // Cleared before the probe is free again, so a call given up right now starts a new one.
        unanswered_.store(false);
        probing_.store(false);
    }

    std::atomic<bool> unanswered_{false};
    std::atomic<bool> probing_{false};
};

/// One call handed to the owner thread, shared by the caller (who may stop waiting) and the owner.
struct OwnedCall {
    std::function<OSStatus(GCancellable*, std::optional<SecValue>&)> work;
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    OSStatus status = errSecSuccess;
    std::optional<SecValue> result;

    ~OwnedCall() { g_object_unref(cancellable); }
};

/// The one owner of libsecret in the process. Its connection to the Secret Service (made by
/// libsecret and kept) and the items it hands out may not be used from two threads at once: two
/// reads side by side leave one of them hanging. So every call runs on this one thread, the
/// connection's creation included, one at a time; any number of threads may ask. The thread
/// keeps the interruption signals blocked, so a signal's handler runs where a caller waits.
/// Never destroyed, so a worker still asking while the process ends finds it.
class KeychainOwner {
public:
    static KeychainOwner& shared() {
        static auto* owner = new KeychainOwner;
        return *owner;
    }

    void post(std::shared_ptr<OwnedCall> call) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(call));
        }
        wake_.notify_one();
    }

private:
    KeychainOwner() {
        const interruptCleanup::InterruptionBlock block;
        std::thread([this] { serve(); }).detach();
    }

    void serve() {
        for (;;) {
            std::shared_ptr<OwnedCall> call;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                call = std::move(queue_.front());
                queue_.pop_front();
            }
            std::optional<SecValue> result;
            // A caller that stopped waiting before its turn came is not served, and a call that
            // waited behind one given up is given up with it.
            OSStatus status = errSecUserCanceled;
            if (Unanswered::shared().now())
                status = errSecKeychainTimedOut;
            else if (!g_cancellable_is_cancelled(call->cancellable))
                try {
                    status = runRenewing(*call, result);
                } catch (...) {
                    status = errSecIO; // out of memory, say: the owner serves on
                }
            {
                const std::lock_guard lock(call->mutex);
                call->status = status;
                call->result = std::move(result);
                call->done = true;
            }
            call->finished.notify_all();
        }
    }

    /// Runs the call; when the connection failed, runs it once more over a new one. Each call is
    /// safe to repeat: an add looks for the item first, and an update or delete finds its items
    /// anew.
    static OSStatus runRenewing(OwnedCall& call, std::optional<SecValue>& result) {
        ErrorSlot::connectionFailed = false;
        OSStatus status = call.work(call.cancellable, result);
        if (!ErrorSlot::connectionFailed)
            return status;
        secret_service_disconnect();
        if (g_cancellable_is_cancelled(call.cancellable))
            return status;
        ErrorSlot::connectionFailed = false;
        result.reset();
        status = call.work(call.cancellable, result);
        if (ErrorSlot::connectionFailed)
            secret_service_disconnect(); // the next call tries a new connection again
        return status;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<OwnedCall>> queue_;
};

thread_local std::function<void(bool)> waitNotice;

/// Runs `work` on the owner thread and waits for its answer within keychainWaitLimit(), telling a
/// wait of a second. `work` owns what it uses: the caller may stop waiting while it runs.
OSStatus onOwner(std::function<OSStatus(GCancellable*, std::optional<SecValue>&)> work,
                 std::optional<SecValue>* result = nullptr) {
    if (Unanswered::shared().now()) {
        log.error("The Secret Service has not answered since a call was given up");
        return errSecKeychainTimedOut;
    }
    auto call = std::make_shared<OwnedCall>();
    call->work = std::move(work);
    KeychainOwner::shared().post(call);

    const auto start = std::chrono::steady_clock::now();
    const auto limit = keychainWaitLimit();
    bool told = false;
    bool interrupted = false;
    std::unique_lock lock(call->mutex);
    while (!call->done) {
        call->finished.wait_for(lock, std::chrono::milliseconds(20));
        if (call->done)
            break;
        if (interruptCleanup::interruptionPending()) {
            interrupted = true;
            break;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= limit)
            break;
        if (!told && waited >= std::chrono::seconds(1) && waitNotice) {
            told = true;
            lock.unlock();
            try {
                waitNotice(true);
            } catch (...) {
                // Only a notice: the call goes on.
            }
            lock.lock();
        }
    }
    const bool done = call->done;
    const OSStatus status = call->status;
    if (done && result)
        *result = std::move(call->result);
    lock.unlock();
    if (!done)
        g_cancellable_cancel(call->cancellable);
    if (told)
        try {
            waitNotice(false);
        } catch (...) {
        }
    if (interrupted)
        throw interruptCleanup::Interrupted(interruptCleanup::requestedInterruption());
    if (!done) {
        log.error("The Secret Service did not answer within {} s", limit.count());
        Unanswered::shared().givenUp();
        return errSecKeychainTimedOut;
    }
    return status;
}

/// The Secret Service, or nothing when it cannot be reached (then `status` says why).
GPtr<SecretService> connect(GCancellable* cancel, OSStatus& status) {
    ErrorSlot error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, error.out());
    if (!service) {
        status = error ? error.status("Cannot reach the Secret Service") : errSecInteractionNotAllowed;
        return nullptr;
    }
    return GPtr<SecretService>(service);
}

/// Unlocks what is locked, asking the user where the Secret Service needs to.
OSStatus unlock(SecretService* service, GList* objects, GCancellable* cancel) {
    if (!objects)
        return errSecSuccess;
    ErrorSlot error;
    GList* unlocked = nullptr;
    const gint count = secret_service_unlock_sync(service, objects, cancel, &unlocked, error.out());
    g_list_free_full(unlocked, g_object_unref);
    if (error)
        return error.status("Cannot unlock the keychain");
    return count < static_cast<gint>(g_list_length(objects)) ? errSecUserCanceled : errSecSuccess;
}

/// The items that match every attribute of `attributes`, unlocked.
OSStatus search(SecretService* service, GHashTable* attributes, ItemList& items, GCancellable* cancel) {
    ErrorSlot error;
    items.reset(
        secret_service_search_sync(service, &itemSchema, attributes, SECRET_SEARCH_ALL, cancel, error.out()));
    if (error)
        return error.status("Cannot search the keychain");
    GList* locked = nullptr;
    for (GList* it = items.get(); it; it = it->next)
        if (secret_item_get_locked(SECRET_ITEM(it->data)))
            locked = g_list_prepend(locked, it->data);
    const OSStatus status = unlock(service, locked, cancel);
    g_list_free(locked);
    return status;
}

/// The unlocked items that match every attribute; errSecItemNotFound when there are none.
OSStatus findMatching(GHashTable* attributes, ItemList& items, GCancellable* cancel) {
    OSStatus status = errSecSuccess;
    GPtr<SecretService> service = connect(cancel, status);
    if (!service)
        return status;
    if ((status = search(service.get(), attributes, items, cancel)) != errSecSuccess)
        return status;
    return items ? errSecSuccess : errSecItemNotFound;
}

Value makeValue(const SecBytes& data) {
    return Value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                  static_cast<gssize>(data.size()), "application/octet-stream"));
}

OSStatus add(const SecQuery& attributes, GCancellable* cancel) {
    std::optional<Parsed> parsed = parse(attributes);
    if (!parsed || !parsed->hasClass || !attributes.contains(SecKey::service) ||
        !attributes.contains(SecKey::account))
        return errSecParam;
    OSStatus status = errSecSuccess;
    GPtr<SecretService> service = connect(cancel, status);
    if (!service)
        return status;

    // An item is identified by its class, service and account.
    Table identity = newTable();
    put(identity.get(), "class", "genp");
    put(identity.get(), "service", std::get<std::string>(attributes.at(SecKey::service)));
    put(identity.get(), "account", std::get<std::string>(attributes.at(SecKey::account)));
    ItemList existing(nullptr);
    if ((status = search(service.get(), identity.get(), existing, cancel)) != errSecSuccess)
        return status;
    if (existing)
        return errSecDuplicateItem;

    ErrorSlot error;
    GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel, error.out()));
    if (error)
        return error.status("Cannot open the default keychain");
    if (!collection)
        return errSecNoDefaultKeychain;
    if (secret_collection_get_locked(collection.get())) {
        GList one{collection.get(), nullptr, nullptr};
        if ((status = unlock(service.get(), &one, cancel)) != errSecSuccess)
            return status;
    }
    const std::string label =
        parsed->label ? *parsed->label : std::get<std::string>(attributes.at(SecKey::service));
    Value value = makeValue(parsed->data.value_or(SecBytes{}));
    GPtr<SecretItem> item(secret_item_create_sync(collection.get(), &itemSchema, parsed->attributes.get(),
                                                  label.c_str(), value.get(), SECRET_ITEM_CREATE_NONE, cancel,
                                                  error.out()));
    if (error)
        return error.status("Cannot add a keychain item");
    return errSecSuccess;
}

OSStatus update(const SecQuery& query, const SecQuery& changes, GCancellable* cancel) {
    std::optional<Parsed> wanted = parse(query);
    std::optional<Parsed> change = parse(changes);
    if (!wanted || !change || !wanted->hasClass || change->hasClass || wanted->data || change->returnData)
        return errSecParam;
    ItemList items(nullptr);
    if (OSStatus status = findMatching(wanted->attributes.get(), items, cancel); status != errSecSuccess)
        return status;

    for (GList* it = items.get(); it; it = it->next) {
        SecretItem* item = SECRET_ITEM(it->data);
        ErrorSlot error;
        if (change->data) {
            Value value = makeValue(*change->data);
            if (!secret_item_set_secret_sync(item, value.get(), cancel, error.out()))
                return error ? error.status("Cannot change a keychain item") : errSecIO;
        }
        if (g_hash_table_size(change->attributes.get()) > 0) {
            Table merged(secret_item_get_attributes(item));
            g_hash_table_remove(merged.get(), "xdg:schema");
            GHashTableIter iter;
            gpointer name;
            gpointer text;
            g_hash_table_iter_init(&iter, change->attributes.get());
            while (g_hash_table_iter_next(&iter, &name, &text))
                put(merged.get(), static_cast<const char*>(name), static_cast<const char*>(text));
            if (!secret_item_set_attributes_sync(item, &itemSchema, merged.get(), cancel, error.out()))
                return error ? error.status("Cannot change a keychain item") : errSecIO;
        }
        if (change->label && !secret_item_set_label_sync(item, change->label->c_str(), cancel, error.out()))
            return error ? error.status("Cannot change a keychain item") : errSecIO;
    }
    return errSecSuccess;
}

OSStatus copyMatching(const SecQuery& query, std::optional<SecValue>& result, GCancellable* cancel) {
    std::optional<Parsed> parsed = parse(query);
    if (!parsed || !parsed->hasClass || parsed->data)
        return errSecParam;
    ItemList items(nullptr);
    if (OSStatus status = findMatching(parsed->attributes.get(), items, cancel); status != errSecSuccess)
        return status;
    if (!parsed->returnData)
        return errSecSuccess;

    SecretItem* item = SECRET_ITEM(items.get()->data);
    ErrorSlot error;
    if (!secret_item_load_secret_sync(item, cancel, error.out()))
        return error ? error.status("Cannot read a keychain item") : errSecIO;
    Value value(secret_item_get_secret(item));
    if (!value)
        return errSecInteractionNotAllowed;
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    result = SecBytes(bytes, bytes + length);
    return errSecSuccess;
}

OSStatus remove(const SecQuery& query, GCancellable* cancel) {
    std::optional<Parsed> parsed = parse(query);
    if (!parsed || !parsed->hasClass || parsed->data || parsed->returnData)
        return errSecParam;
    ItemList items(nullptr);
    if (OSStatus status = findMatching(parsed->attributes.get(), items, cancel); status != errSecSuccess)
        return status;
    for (GList* it = items.get(); it; it = it->next) {
        ErrorSlot error;
        if (!secret_item_delete_sync(SECRET_ITEM(it->data), cancel, error.out()))
            return error ? error.status("Cannot delete a keychain item") : errSecIO;
    }
    return errSecSuccess;
}

} // namespace

std::chrono::seconds keychainWaitLimit() {
    const std::chrono::seconds seconds =
        environmentSeconds("TARVO_KEYCHAIN_TIMEOUT", std::chrono::seconds(60));
    // Held within a day; nothing below a second, so that the wait is told before it ends.
    return std::clamp<std::chrono::seconds>(seconds, std::chrono::seconds(1), std::chrono::hours(24));
}

void setKeychainWaitNotice(std::function<void(bool waiting)> notice) { waitNotice = std::move(notice); }

// Each call hands the owner a copy of its query: a caller that stops waiting leaves nothing the
// owner still reads.

OSStatus secItemAdd(const SecQuery& attributes) {
    return onOwner(
        [attributes](GCancellable* cancel, std::optional<SecValue>&) { return add(attributes, cancel); });
}

OSStatus secItemUpdate(const SecQuery& query, const SecQuery& changes) {
    return onOwner([query, changes](GCancellable* cancel, std::optional<SecValue>&) {
        return update(query, changes, cancel);
    });
}

OSStatus secItemCopyMatching(const SecQuery& query, std::optional<SecValue>& result) {
    result.reset();
    return onOwner([query](GCancellable* cancel,
                           std::optional<SecValue>& found) { return copyMatching(query, found, cancel); },
                   &result);
}

OSStatus secItemDelete(const SecQuery& query) {
    return onOwner([query](GCancellable* cancel, std::optional<SecValue>&) { return remove(query, cancel); });
}

} // namespace tarvo
