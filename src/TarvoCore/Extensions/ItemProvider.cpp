/*
 * Turns callback-style delivery of a dropped item into blocking calls, and offers a local file as
 * such an item. The blocking loaders hand a callback that shares a OneShot to the virtual loader
 * and then wait on its future, so a provider may answer from another thread or, as
 * FileItemProvider does, before the call returns. An error stored in the OneShot is rethrown to
 * the waiting caller.
 */
#include "TarvoCore/Extensions/ItemProvider.hpp"

#include "Platform/Error.hpp"

#include <future>
#include <memory>
#include <mutex>

namespace tarvo {
namespace fs = std::filesystem;

namespace {

/// Hands one result from the provider's thread to the waiting caller; only the first counts.
template <typename T> class OneShot {
public:
    std::future<T> future() { return promise_.get_future(); }
    void setValue(T value) {
        // A second set_value would throw std::future_error inside the provider's callback. The
        // flag is shared with setError, so a late error after a value is dropped too.
        std::call_once(once_, [&] { promise_.set_value(std::move(value)); });
    }
    void setError(std::exception_ptr error) {
        std::call_once(once_, [&] { promise_.set_exception(error); });
    }

private:
    std::promise<T> promise_;
    std::once_flag once_;
};

} // namespace

std::pair<fs::path, bool> ItemProvider::loadInPlaceFileRepresentation(const UniformType& type) {
    // Shared ownership keeps the promise alive for a callback that runs again after this function
    // has returned.
    auto shot = std::make_shared<OneShot<std::pair<fs::path, bool>>>();
    auto result = shot->future();
    loadInPlaceFileRepresentation(
        type.identifier, [shot](const std::optional<fs::path>& url, bool inPlace, std::exception_ptr error) {
            if (error)
                shot->setError(error);
            else if (url)
                shot->setValue({*url, inPlace});
            else
                shot->setError(std::make_exception_ptr(Error("The dropped item delivered no file")));
        });
    return result.get();
}

std::any ItemProvider::loadAnyItem(const UniformType& type) {
    auto shot = std::make_shared<OneShot<std::any>>();
    auto result = shot->future();
    // An empty item without an error counts as a value here; the loadItem template turns it into
    // nothing.
    loadItem(type.identifier, [shot](std::any item, std::exception_ptr error) {
        if (error)
            shot->setError(error);
        else
            shot->setValue(std::move(item));
    });
    return result.get();
}

// file_ is declared before type_ and so is initialised first; the type is read from the stored
// path because the parameter has been moved from.
FileItemProvider::FileItemProvider(fs::path file)
    : file_(std::move(file)), type_(UniformType::ofFile(file_)) {}

bool FileItemProvider::hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const {
    return type_.conforms(typeIdentifier) || UniformType::fileURL().conforms(typeIdentifier);
}

void FileItemProvider::loadInPlaceFileRepresentation(const std::string& typeIdentifier,
                                                     FileCompletion completion) {
    // Narrower than the test above: "public.file-url" is accepted there but refused here, where
    // only the file's own type counts.
    if (!type_.conforms(typeIdentifier)) {
        completion(std::nullopt, false,
                   std::make_exception_ptr(Error("The dropped item is not of the type " + typeIdentifier)));
        return;
    }
    completion(file_, true, nullptr);
}

void FileItemProvider::loadItem(const std::string& typeIdentifier, ItemCompletion completion) {
    if (!hasItemConformingToTypeIdentifier(typeIdentifier)) {
        completion({},
                   std::make_exception_ptr(Error("The dropped item is not of the type " + typeIdentifier)));
        return;
    }
    completion(std::any(file_), nullptr);
}

} // namespace tarvo
