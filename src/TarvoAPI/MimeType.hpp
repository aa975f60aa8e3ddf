#pragma once

#include <string>
#include <string_view>

namespace tarvo {

/// The content type of an uploaded file by its name's extension (without the dot, any letter
/// case): "image/x-icns" for icns, the registered type of the image and package formats the
/// service accepts, "application/octet-stream" for anything else, an empty extension included.
std::string mimeTypeForExtension(std::string_view extension);

} // namespace tarvo
