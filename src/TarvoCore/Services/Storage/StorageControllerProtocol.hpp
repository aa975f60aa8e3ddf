#pragma once

// The settings store: small structured values under text keys in the shared preferences suite,
// each kept as the UTF-8 JSON text of its value (dates as seconds since 2001-01-01). A value
// that is missing reads as absent; one that is there but cannot be read (of another item type,
// or JSON this version cannot decode: a newer version's, a damaged one) is no absence but an
// UnreadableStoredValueError naming it, and a settings file that cannot be read at all is a
// PreferencesError naming the file. What cannot be read is kept as it is.

#include "Models/App.hpp"
#include "Models/ReleaseSettings.hpp"
#include "Models/XcodeBuildConfiguration.hpp"
#include "Platform/Json.hpp"
#include "Platform/JsonCoding.hpp"
#include "Platform/Uuid.hpp"
#include "TarvoCore/Services/Storage/StoredList.hpp"

#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class StorageControllerProtocol {
public:
    virtual ~StorageControllerProtocol() = default;

    /// Encodes `value` and stores it under `key`, replacing what was there. An encoding error
    /// reaches the caller and nothing is written.
    template <class T> void set(const T& value, const std::string& key) {
        std::string bytes = json::dump(json::encode(value, json::DateCoding::secondsSinceReferenceDate));
        setData(key, std::move(bytes));
    }

    /// The value under `key` decoded as T, or absent when nothing is stored. Throws
    /// UnreadableStoredValueError for a value that is stored but does not decode, and what data()
    /// throws.
    template <class T> std::optional<T> get(const std::string& key) const {
        std::optional<std::string> bytes = data(key);
        if (!bytes)
            return std::nullopt;
        std::optional<T> value = decoded<T>(*bytes);
        if (!value)
            throw unreadable(key);
        return value;
    }
    /// What get() finds, or absent where the value or the file cannot be read (then logged): for
    /// what is only remembered (a cache, a selection), never for what a step acts on.
    template <class T> std::optional<T> getRemembered(const std::string& key) const {
        try {
            return get<T>(key);
        } catch (const std::exception& error) {
            logUnreadable(error);
            return std::nullopt;
        }
    }
    /// What a read that failed with `error` says, for a page to show; nothing without an error.
    static std::optional<std::string> readFailure(const std::exception_ptr& error);
    /// The error for the value under `key` that this version cannot read, read or `changing` it.
    static UnreadableStoredValueError unreadable(const std::string& key, bool changing = false);

    /// Reads the value under `key` (absent when missing), lets `edit` change it and stores the
    /// result (absent removes a value that was there) as one step that no other writer of the
    /// store, in this program or another, can come between. What `edit` or the encoding throws
    /// reaches the caller and nothing is written. A stored value that does not decode is never
    /// replaced: UnreadableStoredValueError, and it stays as it is.
    template <class T>
    void change(const std::string& key, const std::function<void(std::optional<T>&)>& edit) {
        changeData(key, [&](std::optional<std::string>& bytes) {
            std::optional<T> value;
            if (bytes) {
                value = decoded<T>(*bytes);
                if (!value)
                    throw unreadable(key, true);
            }
            const bool had = value.has_value();
            const std::optional<T> original = value;
            edit(value);
            if constexpr (std::equality_comparable<T>)
                if (value && original && *value == *original)
                    return; // unchanged: the bytes stay as they are
            // Members a newer version stored, which this one does not know, stay.
            if (value)
                bytes = storedlist::rewritten(*value, bytes, original);
            else if (had)
                bytes.reset();
        });
    }

    /// The list under `key` entry by entry: what cannot be read is kept and counted. Throws
    /// what data() throws.
    template <class T> StoredList<T> getList(const std::string& key) const {
        return StoredList<T>::read(data(key));
    }
    /// Reads the list under `key`, lets `edit` change it and stores it, as one step (see change).
    /// Entries that cannot be read stay as they were; a value that is no list at all is not
    /// replaced: UnreadableStoredValueError, with `what` naming it.
    template <class T>
    void changeList(const std::string& key, const std::string& what,
                    const std::function<void(StoredList<T>&)>& edit) {
        changeData(key, [&](std::optional<std::string>& bytes) {
            StoredList<T> list = StoredList<T>::read(bytes);
            edit(list);
            bytes = list.write(what);
        });
    }

    /// Where the values are kept, for a user who has to look at them: the settings file.
    virtual std::optional<std::string> location() const { return std::nullopt; }
    /// Throws what a read throws when the store as a whole cannot be read (a damaged file).
    virtual void checkReadable() const {}
    /// Removes `key`; a missing key is no error.
    virtual void deleteValue(const std::string& key) = 0;

    /// The JSON bytes stored under `key`, or absent when nothing is stored under it. A store
    /// that cannot read what it holds there throws (UnreadableStoredValueError, PreferencesError).
    virtual std::optional<std::string> data(const std::string& key) const = 0;
    /// Stores JSON bytes under `key`.
    virtual void setData(const std::string& key, std::string bytes) = 0;
    /// The bytes under `key` changed by `edit` (absent removes the key), read and written as one
    /// step. This default suits a store that only one thread uses; a shared store overrides it.
    virtual void changeData(const std::string& key,
                            const std::function<void(std::optional<std::string>&)>& edit) {
        std::optional<std::string> bytes = data(key);
        edit(bytes);
        if (bytes)
            setData(key, std::move(*bytes));
        else
            deleteValue(key);
    }

    std::optional<ReleaseSettings> getReleaseSettings(const std::string& bundleIdentifier) const;
    /// Absent removes the key.
    void setReleaseSettings(const std::optional<ReleaseSettings>& settings,
                            const std::string& bundleIdentifier);
    std::optional<XcodeBuildConfiguration>
    getXcodeBuildConfiguration(const std::string& bundleIdentifier) const;
    void setXcodeBuildConfiguration(const std::optional<XcodeBuildConfiguration>& configuration,
                                    const std::string& bundleIdentifier);
    std::optional<Uuid> getSelectedAppId() const;
    void setSelectedAppId(const std::optional<Uuid>& id);
    /// The cached apps that can be read; an entry that cannot is left out, and a cache that cannot
    /// be read at all is absent (it is only a copy of the service's list).
    std::optional<std::vector<App>> getCachedApps() const;
    /// Always stores, also an empty list.
    void setCachedApps(const std::vector<App>& apps);

    /// The release settings of the app changed by `edit` as one step (see change).
    void changeReleaseSettings(const std::string& bundleIdentifier,
                               const std::function<void(std::optional<ReleaseSettings>&)>& edit) {
        change<ReleaseSettings>(releaseSettingsKey(bundleIdentifier), edit);
    }

    static std::string releaseSettingsKey(const std::string& bundleIdentifier) {
        return "releaseSettings." + bundleIdentifier;
    }
    static std::string xcodeBuildConfigKey(const std::string& bundleIdentifier) {
        return "xcodeBuildConfig." + bundleIdentifier;
    }

private:
    template <class T> static std::optional<T> decoded(const std::string& bytes) {
        try {
            return json::decode<T>(json::parse(bytes), json::DateCoding::secondsSinceReferenceDate);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    static void logUnreadable(const std::exception& error);
};

/// A text of asterisks, one for each character of `text`.
std::string cloak(const std::string& text);

} // namespace tarvo
