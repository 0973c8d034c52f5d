// Local images for the preview: a file's bytes as a data URL, its type told
// by its first bytes or, failing that, by the extension of its real name.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace nubo {

// Larger files are refused: a preview image of this size is a mistake, and
// the whole file travels to the page as text.
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{64} << 20;

// The image type that the first bytes show, or "" when they show none.
std::string_view image_mime_of_content(std::string_view bytes);

// The image type of the extension of `path` (svg, ico, tif, tiff, avif,
// heic, in any letter case), or "".
std::string_view image_mime_of_extension(std::string_view path);

// "data:<type>;base64,<bytes>" of the image file `path` (taken against
// `cwd` when relative), or the failure text the page is sent.
std::expected<std::string, std::string> read_image_data_url(const std::string& path,
                                                            const std::string& cwd);

}  // namespace nubo
