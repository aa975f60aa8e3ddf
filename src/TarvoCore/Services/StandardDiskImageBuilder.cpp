#include "Platform/Error.hpp"
#include "TarvoCore/Services/DiskImageBuilder.hpp"

namespace tarvo {
namespace fs = std::filesystem;

namespace {

/// Stands where the disk-image module's creator and background services will be bound.
class UnavailableDiskImageBuilder final : public DiskImageBuilder {
public:
    fs::path normalizeBackground(const fs::path&, double, double) override { fail(); }
    fs::path generateBackground(double, double, const std::string&, bool) override { fail(); }
    fs::path createDiskImage(const fs::path&, const DiskImageLayout&) override { fail(); }

private:
    [[noreturn]] static void fail() { throw Error("Disk images cannot be built by this version of Tarvo."); }
};

} // namespace

std::shared_ptr<DiskImageBuilder> standardDiskImageBuilder() {
    return std::make_shared<UnavailableDiskImageBuilder>();
}

} // namespace tarvo
