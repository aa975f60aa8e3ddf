/*
 * Builds the errors of disk-image creation, one factory for each case, with a second form where
 * more detail is known. Each factory pairs a kind, by which code can tell cases apart, with a
 * finished message for the user. The factories check nothing themselves: the caller has already
 * decided what went wrong. Those for failed commands also store the command and its output, so
 * callers can read them without taking the message apart.
 */
#include "TarvoDMG/DMGCreationError.hpp"
#include "Platform/Process.hpp"
#include "TarvoDMG/WholeNumber.hpp"

#include <cmath>
#include <cstdint>

namespace tarvo {

namespace {

// Gives "600x400" for 600 and 400, the form in which the background messages show sizes.
std::string dimensions(double width, double height) { return wholeNumber(width) + "x" + wholeNumber(height); }

const char* const permissionText =
    "macOS denied permission while building the DMG (Operation not permitted).\n"
    "\n"
    "Common causes:\n"
    "  \u2022 The app or terminal running this lacks \"App Management\" permission.\n"
    "    Grant it in System Settings \u2192 Privacy & Security \u2192 App Management.\n"
    "  \u2022 A volume with the same name is already mounted in /Volumes. Eject it in Finder.\n"
    "  \u2022 The .app being packaged is currently running. Quit it and retry.";

} // namespace

DMGCreationError DMGCreationError::appNotFound(const std::filesystem::path& app) {
    // The braces call the private constructor, which has to stay non-explicit for this form of
    // return to compile.
    return {Kind::appNotFound, "Application not found at " + app.string()};
}

DMGCreationError DMGCreationError::invalidApp(const std::string& reason) {
    return {Kind::invalidApp, "Invalid application bundle: " + reason};
}

DMGCreationError DMGCreationError::commandFailed(const std::string& command, int exitCode,
                                                 const std::string& output) {
    // A named object is needed here, as the constructor takes only kind and text and the payload
    // is filled in afterwards. Exit code 1 gives the text "<command> failed (exit code 1):
    // <output>".
    DMGCreationError error(Kind::commandFailed,
                           command + " failed (exit code " + std::to_string(exitCode) + "): " + output);
    error.command_ = command;
    error.output_ = output;
    error.exitCode_ = exitCode;
    return error;
}

DMGCreationError DMGCreationError::commandFailed(const std::string& command, const Termination& termination,
                                                 const std::string& output) {
    DMGCreationError error(Kind::commandFailed,
                           command + " failed (" + describeTermination(termination) + "): " + output);
    error.command_ = command;
    error.output_ = output;
    // The bare number is kept whichever way the tool ended, so exitCode() alone cannot tell exit
    // code 9 from signal 9; the message can.
    error.exitCode_ = termination.value;
    return error;
}

DMGCreationError DMGCreationError::mountFailed(const std::string& reason) {
    return {Kind::mountFailed, "Failed to mount DMG: " + reason};
}

DMGCreationError DMGCreationError::operationNotPermitted(const std::string& command,
                                                         const std::string& output) {
    // Command and output are absent from the text and reachable only through the accessors. No
    // exit code is passed in, so exitCode() stays 0, which does not mean that the command
    // succeeded.
    DMGCreationError error(Kind::operationNotPermitted, permissionText);
    error.command_ = command;
    error.output_ = output;
    return error;
}

DMGCreationError DMGCreationError::aliasBuildFailed(const std::string& reason) {
    return {Kind::aliasBuildFailed, "Failed to build Carbon alias data: " + reason};
}

DMGCreationError DMGCreationError::finderStoreWriteFailed(const std::string& reason) {
    return {Kind::finderStoreWriteFailed, "Failed to write .DS_Store: " + reason};
}

DMGCreationError DMGCreationError::invalidBackgroundImage(const std::filesystem::path& picture) {
    return {Kind::invalidBackgroundImage,
            "Cannot read background image at " + picture.string() + ". Provide a PNG, JPG, or TIFF file."};
}

DMGCreationError DMGCreationError::invalidBackgroundImage(const std::filesystem::path& picture,
                                                          const std::string& reason) {
    return {Kind::invalidBackgroundImage, "Cannot read background image at " + picture.string() + ": " +
                                              reason + ". Provide a PNG, JPG, or TIFF file."};
}

// Both sizes have the same type, so swapped arguments would compile and produce a wrong message:
// the picture's pixels come first, the window's points second. For a 600 x 400 window the advice
// reads 1200x800 or 600x400.
DMGCreationError DMGCreationError::backgroundAspectMismatch(const std::filesystem::path& picture,
                                                            SizeF pixelSize, SizeF window) {
    return {Kind::backgroundAspectMismatch,
            "The background image at " + picture.string() + " is " +
                dimensions(pixelSize.width, pixelSize.height) + " px, which doesn't match the " +
                dimensions(window.width, window.height) + " DMG window. Export it at " +
                dimensions(2 * window.width, 2 * window.height) + " (@2x, recommended) or " +
                dimensions(window.width, window.height) +
                ". Cropping or letterboxing is a design decision, so Tarvo won't do it for you."};
}

// Takes its sizes in the same order as backgroundAspectMismatch, but names the window's size as a
// minimum rather than as one of two exact choices.
DMGCreationError DMGCreationError::backgroundTooSmall(const std::filesystem::path& picture, SizeF pixelSize,
                                                      SizeF window) {
    return {Kind::backgroundTooSmall,
            "The background image at " + picture.string() + " is " +
                dimensions(pixelSize.width, pixelSize.height) + " px, too small for the " +
                dimensions(window.width, window.height) + " DMG window. Export it at " +
                dimensions(2 * window.width, 2 * window.height) + " (@2x, recommended) or at least " +
                dimensions(window.width, window.height) + "."};
}

DMGCreationError DMGCreationError::backgroundNormalizationFailed(const std::filesystem::path& picture) {
    return {Kind::backgroundNormalizationFailed, "Could not prepare the background image at " +
                                                     picture.string() + ". Export it as PNG and try again."};
}

} // namespace tarvo

namespace tarvo {

DMGCreationError DMGCreationError::backgroundTooLarge(const std::filesystem::path& picture, SizeF pixelSize,
                                                      SizeF window, std::uint64_t limitMegabytes,
                                                      int bytesPerPixel) {
    // The sizes are doubles, so the product cannot overflow an integer. A picture of 20000 x 10000
    // pixels at 4 bytes takes 762.9 MB, and at 8 bytes 1525.9 MB, with 1 MB counted as 1024 x 1024
    // bytes.
    const double megabytes = pixelSize.width * pixelSize.height * bytesPerPixel / (1024.0 * 1024.0);
    // Rounding up keeps the message from contradicting itself: a need of 256.2 MB against a limit
    // of 256 is shown as 257, not as 256.
    return {Kind::backgroundTooLarge,
            "The background image at " + picture.string() + " is " +
                dimensions(pixelSize.width, pixelSize.height) +
                " px, which is too large to read: its pixels take " + wholeNumber(std::ceil(megabytes)) +
                " MB, and at most " + std::to_string(limitMegabytes) + " MB is read. Export it at " +
                dimensions(2 * window.width, 2 * window.height) + " (@2x, recommended) or " +
                dimensions(window.width, window.height) + "."};
}

} // namespace tarvo
