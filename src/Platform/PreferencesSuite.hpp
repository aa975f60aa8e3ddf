#pragma once

// A named preferences suite shared by every program of the user: one property-list file per
// suite under $XDG_CONFIG_HOME (default ~/.config), a dictionary of typed items under text keys.
//
// Nothing is cached: every read takes the file as it is at that moment, so a change made by
// another program shows at the next read. Every change is a read-modify-write of the whole file
// under an advisory lock (flock on "<file>.lock"), ending in an atomic replace, so two programs
// writing at once neither corrupt the file nor lose each other's keys.

#include "Platform/Error.hpp"
#include "Platform/FileLock.hpp"
#include "Platform/PropertyList.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo {

/// A change that could not be made: the file cannot be read as a suite (so writing it would
/// lose what it holds), or cannot be written.
class PreferencesError : public Error {
public:
    using Error::Error;
};

class PreferencesSuite {
public:
    /// The suite both programs share; it is also each program's standard domain.
    static constexpr std::string_view sharedSuiteName = "com.ferrowind.Tarvo";

    /// The suite of that name, or nothing for a name that cannot name one: empty, starting with
    /// ".", or holding "/" or a control character.
    static std::optional<PreferencesSuite> named(std::string_view name);
    /// The program's standard domain.
    static PreferencesSuite standard();

    /// How long a change waits for the lock that another program holds before it fails: nobody
    /// holds it across a slow call, so a longer wait means a program that hangs.
    static constexpr std::chrono::seconds lockWaitLimit{30};
    /// Told, for the changes this thread makes, when one has waited a while for another
    /// program's lock and when it then takes it (see FileLock::WaitNotice). Empty tells nothing.
    static void setLockWaitNotice(FileLock::WaitNotice notice);
    /// What either program tells while a change waits for another program's lock.
    static constexpr const char* lockWaitText =
        "Waiting for another program to finish changing the Tarvo settings...";

    const std::string& name() const { return name_; }
    /// The file that holds the suite (it need not exist yet).
    const std::filesystem::path& path() const { return path_; }

    /// The item under `key`, or nothing. A missing file holds no items; one that cannot be read
    /// as a suite throws PreferencesError (it is not empty: it holds what cannot be read).
    std::optional<PropertyList> object(std::string_view key) const;
    /// The item when it is a data item; nothing for a missing item or one of another type.
    /// Throws as object() does.
    std::optional<PropertyList::Data> data(std::string_view key) const;
    /// The item when it is a string item; nothing otherwise. Throws as object() does.
    std::optional<std::string> string(std::string_view key) const;

    /// Stores `value` under `key`, replacing what was there. Throws PreferencesError.
    void set(std::string_view key, PropertyList value);
    void setData(std::string_view key, PropertyList::Data value) {
        set(key, PropertyList::data(std::move(value)));
    }
    void setString(std::string_view key, std::string value) {
        set(key, PropertyList::string(std::move(value)));
    }
    /// Removes `key`; a missing key is no error. Throws PreferencesError when the file cannot be
    /// read or written.
    void remove(std::string_view key);
    /// Reads the item under `key`, lets `edit` change it and stores the result (nothing removes
    /// the key), all under the suite's lock: another program's change can neither come between
    /// the read and the write nor be lost by it. What `edit` throws reaches the caller and
    /// nothing is written. Throws PreferencesError.
    void update(std::string_view key, const std::function<void(std::optional<PropertyList>&)>& edit);

private:
    PreferencesSuite(std::string name, std::filesystem::path path)
        : name_(std::move(name)), path_(std::move(path)) {}

    /// Runs `edit` on the current items under the lock; writes them back when it returns true.
    void change(const std::function<bool(PropertyList::Dictionary&)>& edit);

    std::string name_;
    std::filesystem::path path_;
};

} // namespace tarvo
