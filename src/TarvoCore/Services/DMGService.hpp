#pragma once

#include "Models/BundleInfo.hpp"
#include "Platform/Error.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tarvo {

/// Reads the app inside a disk image: attaches it read-only with hdiutil, finds the first app at
/// its top level, reads its bundle information and detaches the image again. Every call blocks.
struct DMGService {
    class DMGError : public Error {
    public:
        enum class Kind { mountFailed, unmountFailed, noAppFound, invalidBundle };

        static DMGError mountFailed(const std::string& message);
        static DMGError unmountFailed(const std::string& message);
        static DMGError noAppFound();
        static DMGError invalidBundle();

        Kind kind() const { return kind_; }
        /// The message of mountFailed and unmountFailed.
        const std::string& message() const { return message_; }

    private:
        DMGError(Kind kind, const std::string& text, std::string message = {})
            : Error(text), kind_(kind), message_(std::move(message)) {}

        Kind kind_;
        std::string message_;
    };

    /// Where an image is mounted, and whether this call attached it.
    struct Mount {
        std::filesystem::path point;
        bool attachedHere = false;
    };

    /// The first app's information. Its icon, when it has one, is copied out of the image to
    /// "<UUID>.icns" in the temporary directory (best effort), and `appIcon` names that copy;
    /// `url` still names the app inside the mount point. An image this call attached is detached
    /// on every outcome; one the user had mounted already stays mounted.
    static BundleInfo extractBundleInfo(const std::filesystem::path& dmg);

    /// The image's mount point: an existing one, or a new read-only attachment.
    static Mount mount(const std::filesystem::path& dmg);
    /// Where the image is attached already, under any spelling of its path (links, "." and
    /// repeated "/" resolved); nothing on any failure.
    static std::optional<std::filesystem::path> findExistingMount(const std::filesystem::path& dmg);
    /// The first ".app" package at the top of the folder by name (byte order), so that the
    /// choice does not depend on the file system's listing order. Symbolic links are passed
    /// over: an image must not lead the import to an app outside itself.
    static std::filesystem::path findApp(const std::filesystem::path& mountPoint);
    static void unmount(const std::filesystem::path& mountPoint);
};

} // namespace tarvo
