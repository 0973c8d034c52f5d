/*
 * Turns a local image into a data URL in one pass: the path is made absolute, its links are
 * resolved, the whole file is read under a size limit, and the bytes are base64-encoded behind a
 * MIME type. The leading bytes decide that type first; the extension is asked only when they show
 * nothing, so a PNG named x.svg is still sent as image/png.
 */
#include "files/image_data_url.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <glib.h>

#include "app/utf8.h"
#include "files/os_error.h"
#include "files/path_util.h"
#include "files/text_file.h"

namespace nubo {

namespace {

// The size test comes first because substr throws when pos lies past the end; a file shorter than
// the signature simply doesn't match.
bool at(std::string_view bytes, size_t pos, std::string_view what) {
  return bytes.size() >= pos + what.size() && bytes.substr(pos, what.size()) == what;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string_view image_mime_of_content(std::string_view b) {
  // Bytes 0 to 3 hold a box length that varies between files, so the tag is looked for at 4 and
  // the brand at 8. A brand outside the list falls through to the later tests.
  if (b.size() >= 12 && at(b, 4, "ftyp")) {
    for (std::string_view brand : {"heic", "heix", "avif", "avis", "mif1"})
      if (at(b, 8, brand)) return "image/avif";
  }
  if (at(b, 0, "GIF8")) return "image/gif";
  if (b.size() >= 12 && at(b, 0, "RIFF") && at(b, 8, "WEBP")) return "image/webp";
  if (at(b, 0, "\x89PNG")) return "image/png";
  if (at(b, 0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (at(b, 0, "BM")) return "image/bmp";
  return "";
}

std::string_view image_mime_of_extension(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // Only the last path component is searched, so "/a.svg/pic" has no extension, while "x.tar.SVG"
  // yields "svg".
  if (dot == std::string_view::npos) return "";
  std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return "";
  std::string e = lower_ascii(ext);
  if (e == "svg") return "image/svg+xml";
  if (e == "ico") return "image/x-icon";
  if (e == "tif" || e == "tiff") return "image/tiff";
  if (e == "avif" || e == "heic") return "image/avif";
  return "";
}

std::expected<std::string, std::string> read_image_data_url(const std::string& path,
                                                            const std::string& cwd) {
  std::string abs = absolute_path(path, cwd);
  // realpath allocates the result with malloc, hence free as the deleter. It fails when the file
  // doesn't exist.
  std::unique_ptr<char, decltype(&free)> real(realpath(abs.c_str(), nullptr), &free);
  if (!real) return std::unexpected("无法访问 " + utf8_lossy(path) + ": " + os_error(errno));
  std::string resolved = real.get();
  auto bytes = read_regular_file(resolved, kMaxImageFileBytes);
  if (!bytes) return std::unexpected("读取失败: " + bytes.error());
  std::string_view mime = image_mime_of_content(*bytes);
  if (mime.empty()) mime = image_mime_of_extension(resolved);
  if (mime.empty()) return std::unexpected("不支持的图片格式: " + utf8_lossy(resolved));
  std::unique_ptr<gchar, decltype(&g_free)> b64(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes->data()), bytes->size()), &g_free);
  std::string url = "data:";
  url += mime;
  url += ";base64,";
  url += b64.get();
  return url;
}

}  // namespace nubo
