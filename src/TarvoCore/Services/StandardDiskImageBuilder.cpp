/*
 * Implements DiskImageBuilder by forwarding each step to the TarvoDMG library, and hands it out
 * through a factory function.
 */
#include "TarvoCore/Services/DiskImageBuilder.hpp"

#include "Platform/Log.hpp"

#include "TarvoDMG/DMGBackgroundImage.hpp"
#include "TarvoDMG/DMGBackgroundNormalizer.hpp"
#include "TarvoDMG/DMGCreator.hpp"
#include "TarvoDMG/DiskImageTools.hpp"

namespace tarvo {
namespace fs = std::filesystem;

namespace {

class StandardDiskImageBuilder final : public DiskImageBuilder {
public:
    fs::path normalizeBackground(const fs::path& picture, SizeF window) override {
        return DMGBackgroundNormalizer::normalize(picture, window).url;
    }
    fs::path generateBackground(SizeF window, const std::string& appName, bool watermark) override {
        return DMGBackgroundImage::create(window.width, window.height, appName, watermark);
    }
    fs::path createDiskImage(const fs::path& app, const DMGConfiguration& configuration) override {
        // Runs before the new image is created. The notices are only logged and do not stop the
        // build, but an exception from this call would.
        for (const auto& notice : DiskImageTools::detachLeftByEndedRuns())
            Log("dmg").error("{}", notice);
        return DMGCreator::create(app, std::nullopt, configuration);
    }
};

} // namespace

// The class is local to this file, so callers get it only through this function; each call makes a
// new, stateless instance.
std::shared_ptr<DiskImageBuilder> standardDiskImageBuilder() {
    return std::make_shared<StandardDiskImageBuilder>();
}

} // namespace tarvo
