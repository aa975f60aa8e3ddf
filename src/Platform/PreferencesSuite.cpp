/*
 * Keeps named sets of settings as XML property lists in the user's configuration folder. Nothing
 * is cached: object, data and string read the whole file on each call and take no lock. set,
 * remove and update all go through change, which locks, reads, edits and writes the file in that
 * order. Failures to read, lock or write surface as PreferencesError, and a file that cannot be
 * parsed stops a change before anything is written.
 */
#include "Platform/PreferencesSuite.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Platform/FileLock.hpp"
#include "Platform/Log.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <system_error>

namespace tarvo {

namespace {

// One per thread: a notice set on one thread is not used for changes made on another.
thread_local FileLock::WaitNotice lockWaitNotice;

std::filesystem::path configFolder() {
    // The XDG rule: a relative value is invalid and must be ignored.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    // With HOME unset or empty the folder becomes "/.config".
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".config";
}

// The name becomes a file name, so a slash, which could lead out of the configuration folder, is
// refused, and so is a leading dot, which covers "..": "a/b" and ".a" fail, "a.b" passes.
bool isValidName(std::string_view name) {
    if (name.empty() || name.front() == '.')
        return false;
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

/// The file's bytes; nothing when there is no file.
std::optional<std::string> readBytes(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::nullopt;
        throw PreferencesError("Cannot read the preferences file " + path.string() + ": " +
                               std::strerror(errno));
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count == 0)
            return bytes;
        if (count < 0) {
            // A signal interrupted the read before any byte arrived; the same read is tried again.
            if (errno == EINTR)
                continue;
            throw PreferencesError("Cannot read the preferences file " + path.string() + ": " +
                                   std::strerror(errno));
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

/// The items of the file; an empty dictionary when there is no file. Throws PreferencesError
/// when the file is not a property list whose top level is a dictionary.
PropertyList::Dictionary readItems(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = readBytes(path);
    // An empty file counts as one without items, not as a damaged one.
    if (!bytes || bytes->empty())
        return {};
    try {
        PropertyList root = PropertyList::read(*bytes);
        if (auto* items = root.asDictionary())
            return std::move(*items);
    } catch (const PropertyListError& error) {
        throw PreferencesError("The Tarvo settings file " + path.string() +
                               " cannot be read (it is damaged: " + error.what() + "); it is kept as it is.");
    }
    throw PreferencesError("The Tarvo settings file " + path.string() +
                           " cannot be read (it does not hold a dictionary); it is kept as it is.");
}

} // namespace

std::optional<PreferencesSuite> PreferencesSuite::named(std::string_view name) {
    if (!isValidName(name))
        return std::nullopt;
    return PreferencesSuite(std::string(name), configFolder() / (std::string(name) + ".plist"));
}

// The result of named is used unchecked, so sharedSuiteName must satisfy isValidName.
PreferencesSuite PreferencesSuite::standard() { return *named(sharedSuiteName); }

void PreferencesSuite::setLockWaitNotice(FileLock::WaitNotice notice) { lockWaitNotice = std::move(notice); }

std::optional<PropertyList> PreferencesSuite::object(std::string_view key) const {
    // A damaged file is no empty one: the reader says so, and writing refuses it, so nothing in
    // it is lost.
    PropertyList::Dictionary items = readItems(path_);
    if (const PropertyList* item = items.find(key))
        return *item;
    return std::nullopt;
}

std::optional<PropertyList::Data> PreferencesSuite::data(std::string_view key) const {
    std::optional<PropertyList> item = object(key);
    // A value of another type reads as if the key were absent. The pointer leads into item, so the
    // bytes are copied out before item goes.
    if (const PropertyList::Data* bytes = item ? item->asData() : nullptr)
        return *bytes;
    return std::nullopt;
}

std::optional<std::string> PreferencesSuite::string(std::string_view key) const {
    std::optional<PropertyList> item = object(key);
    if (const std::string* text = item ? item->asString() : nullptr)
        return *text;
    return std::nullopt;
}

void PreferencesSuite::set(std::string_view key, PropertyList value) {
    change([&](PropertyList::Dictionary& items) {
        items.set(std::string(key), std::move(value));
        return true;
    });
}

void PreferencesSuite::remove(std::string_view key) {
    // The result of erase decides whether change writes the file.
    change([&](PropertyList::Dictionary& items) { return items.erase(key); });
}

void PreferencesSuite::update(std::string_view key,
                              const std::function<void(std::optional<PropertyList>&)>& edit) {
    change([&](PropertyList::Dictionary& items) {
        std::optional<PropertyList> item;
        if (const PropertyList* stored = items.find(key))
            item = *stored;
        // edit sees the stored value, or nothing for a missing key, and what it leaves there is
        // stored; leaving nothing removes the key. It runs while the lock is held, so other
        // writers wait for it.
        edit(item);
        if (!item)
            return items.erase(key);
        items.set(std::string(key), std::move(*item));
        return true;
    });
}

void PreferencesSuite::change(const std::function<bool(PropertyList::Dictionary&)>& edit) {
    std::error_code error;
    std::filesystem::create_directories(path_.parent_path(), error);
    if (error)
        throw PreferencesError("Cannot create the folder " + path_.parent_path().string() + ": " +
                               error.message());

    // "x.plist" is locked through "x.plist.lock" beside it, which is why the folder has to exist
    // first.
    const std::filesystem::path lockPath = path_.string() + ".lock";
    std::optional<FileLock> lock;
    try {
        lock.emplace(lockPath, lockWaitNotice, lockWaitLimit);
    } catch (const std::filesystem::filesystem_error& failure) {
        if (failure.code() == std::errc::timed_out)
            throw PreferencesError("Another program has held the preferences file " + path_.string() +
                                   " for " + std::to_string(lockWaitLimit.count()) +
                                   " seconds; nothing was changed.");
        throw PreferencesError("Cannot lock the preferences file " + lockPath.string() + ": " +
                               failure.code().message());
    }
    // Read only once the lock is held: items read earlier could miss what another program wrote
    // during the wait, and writing them back would undo its change.
    PropertyList::Dictionary items = readItems(path_);
    // False means nothing changed, and the file stays untouched. An exception from edit also
    // leaves before the write.
    if (!edit(items))
        return;
    try {
        // Preferences are the user's own: nobody else reads them.
        AtomicFile::write(path_, PropertyList::dictionary(std::move(items)).toXml(), 0600);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw PreferencesError("Cannot write the preferences file " + path_.string() + ": " +
                               failure.code().message());
    } catch (const PropertyListError& failure) {
        throw PreferencesError("Cannot write the preferences file " + path_.string() + ": " + failure.what());
    }
}

} // namespace tarvo
