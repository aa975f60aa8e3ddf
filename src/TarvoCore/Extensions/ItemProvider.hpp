#pragma once

#include "TarvoCore/Extensions/UniformType.hpp"

#include <any>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tarvo {

/// One item handed over by a drop (or the Services menu): it tells which types it can deliver
/// and delivers them through completion callbacks, on a thread of its choosing.
class ItemProvider {
public:
    virtual ~ItemProvider() = default;

    /// A file URL with whether it is the original, opened in place (true), or a copy (false);
    /// or an error. Neither is allowed too.
    using FileCompletion = std::function<void(const std::optional<std::filesystem::path>& url, bool inPlace,
                                              std::exception_ptr error)>;
    /// The item (empty when none was delivered), or an error.
    using ItemCompletion = std::function<void(std::any item, std::exception_ptr error)>;

    virtual bool hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const = 0;
    virtual void loadInPlaceFileRepresentation(const std::string& typeIdentifier,
                                               FileCompletion completion) = 0;
    virtual void loadItem(const std::string& typeIdentifier, ItemCompletion completion) = 0;

    /// The provider's own test with the type's identifier.
    bool hasItemConforming(const UniformType& type) const {
        return hasItemConformingToTypeIdentifier(type.identifier);
    }

    /// Waits for the provider's file and returns it with its in-place flag; the provider's error
    /// is thrown unchanged, also when a URL came with it. A completion with neither fails with
    /// a tarvo::Error. The wait resumes exactly once: later calls of the completion are ignored.
    std::pair<std::filesystem::path, bool> loadInPlaceFileRepresentation(const UniformType& type);

    /// Waits for the provider's item; nothing when none was delivered or it is not a T.
    template <typename T> std::optional<T> loadItem(const UniformType& type) {
        std::any item = loadAnyItem(type);
        if (T* value = std::any_cast<T>(&item))
            return std::move(*value);
        return std::nullopt;
    }

private:
    std::any loadAnyItem(const UniformType& type);
};

/// A local file or folder as a dropped item: it conforms to the types of UniformType::ofFile,
/// delivers itself in place and, as an item, its path (std::filesystem::path).
class FileItemProvider final : public ItemProvider {
public:
    explicit FileItemProvider(std::filesystem::path file);

    bool hasItemConformingToTypeIdentifier(const std::string& typeIdentifier) const override;
    void loadInPlaceFileRepresentation(const std::string& typeIdentifier, FileCompletion completion) override;
    void loadItem(const std::string& typeIdentifier, ItemCompletion completion) override;
    using ItemProvider::loadInPlaceFileRepresentation;
    using ItemProvider::loadItem;

private:
    std::filesystem::path file_;
    UniformType type_;
};

} // namespace tarvo
