#include "TarvoCore/Services/IconPNGWriter.hpp"

#include "TarvoCore/Services/IconConverter.hpp"

namespace tarvo {

IconPNGWriter standardIconPNGWriter() {
    return [](const Url& iconURL, int size) {
        const auto path = iconURL.filePath();
        // Icons come from the released bundle; an address that names no local file is no image.
        if (!path)
            throw IconConverter::Error(IconConverter::Error::Kind::loadFailed);
        return IconConverter::writePNG(*path, size);
    };
}

} // namespace tarvo
