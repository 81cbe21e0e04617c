/*
 * Stores, reads and deletes secrets in the desktop secret service through libsecret's synchronous
 * calls, keyed by a single target attribute under this program's own schema. Each call runs on the
 * caller's thread inside a BoundedCall, whose watchdog thread cancels the GCancellable once the
 * call outlasts the configured timeout. Leaving that scope wakes and joins the watchdog before the
 * cancellable is released, so no cancellation can arrive after the call's block ends.
 */
#include "platform/store/CredentialStore.h"

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace postern::platform {

namespace {

// Our own schema: one attribute, the target name, so that items of other programs never match.
const SecretSchema* CredentialSchema() {
    static const SecretSchema schema = {
        "org.postern.GenericCredential",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Read when each watchdog starts waiting, so a change applies only to calls that start afterwards.
std::atomic<unsigned> timeoutMs{DefaultCredentialTimeoutMs};

constexpr const char* LabelPrefix = "Postern credential: ";

// Cancels the call in progress when it takes longer than the bound. The libsecret call itself runs
// on the caller's thread; only the cancellation comes from this watchdog.
class BoundedCall {
public:
    // cancellable_, mutex_, changed_ and finished_ are declared before watchdog_, so they are all
    // built before the thread starts running Watch.
    BoundedCall() : cancellable_(g_cancellable_new()), watchdog_([this] { Watch(); }) {}
    ~BoundedCall() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        watchdog_.join();
        g_object_unref(cancellable_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;
    GCancellable* Cancellable() const { return cancellable_; }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate ignores spurious wakeups; wait_for returns false only when the time ran
        // out with finished_ still unset.
        if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs.load()),
                               [this] { return finished_; }))
            g_cancellable_cancel(cancellable_);
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::thread watchdog_;
};

void TakeReason(GError* error, std::string* reason, const char* fallback) {
    if (reason)
        *reason = error && error->message ? error->message : fallback;
    if (error)
        g_error_free(error);
}

} // namespace

void SetCredentialTimeoutMs(unsigned milliseconds) {
    timeoutMs.store(milliseconds);
}

bool CredWrite(const std::string& target, std::string_view secret, std::string* reason) {
    std::string copy(secret); // the service wants a NUL-terminated text
    std::string label = LabelPrefix + target;
    GError* error = nullptr;
    gboolean stored;
    {
        BoundedCall call;
        stored = secret_password_store_sync(CredentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                            copy.c_str(), call.Cancellable(), &error, "target",
                                            target.c_str(), nullptr);
    }
    // The local copy of the secret is zeroed as soon as the call returns.
    std::fill(copy.begin(), copy.end(), '\0');
    // Success needs both a true result and no error.
    if (stored && !error)
        return true;
    TakeReason(error, reason, "the secret service refused the item");
    return false;
}

CredentialLookup CredRead(const std::string& target, std::string& secret, std::string* reason) {
    GError* error = nullptr;
    gchar* found;
    {
        BoundedCall call;
        found = secret_password_lookup_sync(CredentialSchema(), call.Cancellable(), &error, "target",
                                            target.c_str(), nullptr);
    }
    // An error outranks any result: a value found anyway is freed, and the lookup reports Failed
    // with the service's message.
    if (error) {
        if (found)
            secret_password_free(found);
        TakeReason(error, reason, "");
        return CredentialLookup::Failed;
    }
    if (!found) {
        if (reason)
            *reason = "no such credential";
        return CredentialLookup::NotFound;
    }
    secret = found;
    secret_password_free(found); // wipes the service's copy
    return CredentialLookup::Found;
}

bool CredDelete(const std::string& target, std::string* reason) {
    GError* error = nullptr;
    {
        BoundedCall call;
        secret_password_clear_sync(CredentialSchema(), call.Cancellable(), &error, "target", target.c_str(),
                                   nullptr);
    }
    // The call's boolean result is not examined; only an error makes this return false, so a
    // target with nothing stored still gives true.
    if (!error)
        return true;
    TakeReason(error, reason, "");
    return false;
}

} // namespace postern::platform
