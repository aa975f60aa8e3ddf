/*
 * Turns a byte count into short text by trying decimal units from KB upwards and taking the first
 * whose rounded value stays below 1000.
 */
#include "TarvoCLI/Support/ByteCountText.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace tarvo {

std::string fileSizeText(std::int64_t bytes) {
    if (bytes == 1)
        return "1 byte";
    // Negative counts also end here, unscaled.
    if (bytes < 1000)
        return std::to_string(bytes) + " bytes";
    struct Unit {
        const char* name;
        int decimals;
    };
    constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double scale = 1000;
    for (std::size_t i = 0; i < units.size(); ++i, scale *= 1000) {
        const double factor = std::pow(10.0, units[i].decimals);
        // Rounding comes before the test: 1,050,000,000 gives 1050000 KB, then 1050 MB, then 1.05
        // GB, the first below 1000.
        const double rounded = std::round(double(bytes) / scale * factor) / factor;
        // 999,999 bytes round to 1000 KB, which reads as 1 MB.
        if (rounded < 1000 || i + 1 == units.size()) {
            std::string number = fmt::format("{:.{}f}", rounded, units[i].decimals);
            if (number.find('.') != std::string::npos) {
                // For example "1.50" becomes "1.5", and "2.00" becomes "2." before the point goes
                // too.
                number.erase(number.find_last_not_of('0') + 1);
                if (number.back() == '.')
                    number.pop_back();
            }
            return number + " " + units[i].name;
        }
    }
    return {};
}

} // namespace tarvo
