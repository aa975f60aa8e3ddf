#pragma once

#include "Platform/Error.hpp"
#include "Platform/ProcessRequest.hpp"
#include "TarvoDMG/DMGConfiguration.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarvo {

/// The error of the disk-image side: building the image, its Finder layout and alias, and
/// checking a custom background. what() is the text shown to the user.
class DMGCreationError : public Error {
public:
    enum class Kind {
        appNotFound,
        invalidApp,
        commandFailed,
        mountFailed,
        operationNotPermitted,
        aliasBuildFailed,
        finderStoreWriteFailed,
        invalidBackgroundImage,
        backgroundAspectMismatch,
        backgroundTooSmall,
        backgroundNormalizationFailed,
        backgroundTooLarge,
    };

    static DMGCreationError appNotFound(const std::filesystem::path& app);
    static DMGCreationError invalidApp(const std::string& reason);
    /// `exitCode` is the exit code, or the signal number for a tool ended by a signal.
    static DMGCreationError commandFailed(const std::string& command, int exitCode,
                                          const std::string& output);
    /// The same, telling how the tool ended: by its exit code, or by the signal that ended it.
    static DMGCreationError commandFailed(const std::string& command, const Termination& termination,
                                          const std::string& output);
    static DMGCreationError mountFailed(const std::string& reason);
    /// The payload is kept for callers; the text is a fixed explanation.
    static DMGCreationError operationNotPermitted(const std::string& command, const std::string& output);
    static DMGCreationError aliasBuildFailed(const std::string& reason);
    static DMGCreationError finderStoreWriteFailed(const std::string& reason);
    static DMGCreationError invalidBackgroundImage(const std::filesystem::path& picture);
    /// The same case, saying what is wrong with the file (it is not a regular file, its data is
    /// damaged): "Cannot read background image at <path>: <reason>. Provide ...".
    static DMGCreationError invalidBackgroundImage(const std::filesystem::path& picture,
                                                   const std::string& reason);
    static DMGCreationError backgroundAspectMismatch(const std::filesystem::path& picture, SizeF pixelSize,
                                                     SizeF window);
    static DMGCreationError backgroundTooSmall(const std::filesystem::path& picture, SizeF pixelSize,
                                               SizeF window);
    static DMGCreationError backgroundNormalizationFailed(const std::filesystem::path& picture);
    /// A picture whose pixels would take more memory to decode than the reader allows.
    /// `bytesPerPixel`: what the decoder takes for one pixel of this picture (8 for 16 bits a
    /// channel with alpha).
    static DMGCreationError backgroundTooLarge(const std::filesystem::path& picture, SizeF pixelSize,
                                               SizeF window, std::uint64_t limitMegabytes,
                                               int bytesPerPixel = 4);

    Kind kind() const { return kind_; }
    /// The command and output of commandFailed and operationNotPermitted.
    const std::string& command() const { return command_; }
    const std::string& output() const { return output_; }
    int exitCode() const { return exitCode_; }

private:
    DMGCreationError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}

    Kind kind_;
    std::string command_;
    std::string output_;
    int exitCode_ = 0;
};

} // namespace tarvo
