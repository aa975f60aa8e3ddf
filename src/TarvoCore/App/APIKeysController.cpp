/*
 * Keeps a local copy of the account's API keys in step with the service. Creating or deleting a
 * key does not edit that copy: the change is sent first, and a full reload then brings the new
 * list. A reload takes a number, asks the service without holding the lock, applies the answer in
 * one locked step and notifies observers after unlocking. Failures of the requests end in the
 * error property instead of reaching the caller.
 */
#include "TarvoCore/App/APIKeysController.hpp"

#include "TarvoAPI/ModelConversions.hpp"

namespace tarvo {

std::vector<APIKey> APIKeysController::keys() const {
    std::lock_guard lock(state_);
    return keys_;
}

bool APIKeysController::isLoading() const {
    std::lock_guard lock(state_);
    return isLoading_;
}

bool APIKeysController::requiresAuthentication() const {
    std::lock_guard lock(state_);
    return requiresAuthentication_;
}

std::exception_ptr APIKeysController::error() const {
    std::lock_guard lock(state_);
    return error_;
}

void APIKeysController::setError(std::exception_ptr error) { store(error_, std::move(error), "error", true); }

void APIKeysController::fetch() { reload(); }

void APIKeysController::reload() {
    unsigned long long mine = 0;
    bool startedLoading = false;
    {
        std::lock_guard lock(state_);
        // The number is taken under the lock, so it gives the order of starting. If fetches 1 and
        // 2 overlap and 2 is applied first, fetch 1 later finds 1 > 2 false and its answer is
        // dropped.
        mine = ++fetchesStarted_;
        ++fetchesRunning_;
        // Loading is true from construction, so the first fetch announces no change here; nor does
        // one that joins a fetch still running.
        startedLoading = !isLoading_;
        isLoading_ = true;
    }
    if (startedLoading)
        notify("isLoading");

    std::optional<std::vector<APIKey>> fetched;
    bool unauthorized = false;
    std::exception_ptr failure;
    std::exception_ptr unreadable;
    try {
        std::vector<APIKey> keys;
        const json::PartialList<ApiKeyResponse> listed = apiClient_->fetchAPIKeys();
        for (const ApiKeyResponse& response : listed.readable)
            keys.push_back(toAPIKey(response));
        fetched = std::move(keys);
        unreadable = unreadableEntriesNotice(listed.unreadable, entryNoun::apiKey);
    } catch (const APIError& error) {
        // A refusal is an answer, not an error: with no failure set it is applied below, where it
        // empties the list and turns requiresAuthentication on.
        if (error.kind() == APIError::Kind::unauthorized)
            unauthorized = true;
        else
            failure = std::current_exception();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }

    // Names are collected under the lock and announced after it is released: an observer that
    // calls keys() takes the same mutex, which is not recursive.
    std::vector<std::string_view> changes;
    {
        std::lock_guard lock(state_);
        // An answer to a fetch older than one already applied says less than that one did.
        const bool latest = mine > fetchApplied_;
        if (latest && !failure) {
            fetchApplied_ = mine;
            std::vector<APIKey> keys = fetched ? std::move(*fetched) : std::vector<APIKey>{};
            if (keys != keys_) {
                keys_ = std::move(keys);
                changes.push_back("keys");
            }
            if (requiresAuthentication_ != unauthorized) {
                requiresAuthentication_ = unauthorized;
                changes.push_back("requiresAuthentication");
            }
            // The keys that could be read are shown; the page tells of the others.
            if (unreadable) {
                error_ = unreadable;
                changes.push_back("error");
            }
        } else if (latest) {
            // The keys stay as they were, and fetchApplied_ does not move, so an older fetch still
            // running can yet deliver its list.
            error_ = failure;
            changes.push_back("error");
        }
        // Counted down for outdated and failed fetches as well; loading ends only with the last
        // one running.
        if (--fetchesRunning_ == 0 && isLoading_) {
            isLoading_ = false;
            changes.push_back("isLoading");
        }
    }
    for (std::string_view name : changes)
        notify(name);
}

std::optional<CreatedAPIKey> APIKeysController::create(const std::string& name, APIKeyScope scope) {
    CreatedApiKeyResponse response;
    try {
        CreateApiKeyRequest request;
        request.name = name;
        request.scopes = {std::string(rawValue(scope))};
        response = apiClient_->createAPIKey(request);
    } catch (const std::exception&) {
        setError(std::current_exception());
        return std::nullopt;
    }
    // A reload that fails stores its own error, and the created key is still returned with its
    // token.
    reload();
    return toCreatedAPIKey(response);
}

void APIKeysController::deleteKey(const APIKey& key) {
    try {
        apiClient_->deleteAPIKey(key.id);
    } catch (const std::exception&) {
        setError(std::current_exception());
        return;
    }
    reload();
}

} // namespace tarvo
