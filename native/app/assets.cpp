/*
 * Gives access to the page, library texts and icon linked into the executable. Each blob is the
 * span between a start and an end symbol; the icon and the compressed page are handed out as views
 * without copying, while the HTML getters decompress into a new string on every call. The script
 * hashes and font stacks come from included lists, built on first use and kept until exit.
 */
#include "app/assets.h"

#include <brotli/decode.h>

// Symbols from the generated assembly file (assets.S), which .incbin's the files.
extern "C" {
extern const char nubo_page_br_start[];
extern const char nubo_page_br_end[];
extern const char nubo_libs_br_start[];
extern const char nubo_libs_br_end[];
extern const char nubo_icon_png_start[];
extern const char nubo_icon_png_end[];
}

namespace nubo {

std::string_view page_brotli() {
  return {nubo_page_br_start, static_cast<size_t>(nubo_page_br_end - nubo_page_br_start)};
}

namespace {

std::expected<std::string, std::string> unbrotli(std::string_view in) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::unexpected("brotli: out of memory");
  std::string out;
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
  size_t avail_in = in.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Runs one round per MiB of output. Any other result ends the loop, including a request for more
  // input: all of it was given at the start, so that means a truncated stream and fails below.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t old = out.size();
    out.resize(old + (1 << 20));
    // Taken afresh each round, since resize may have moved the buffer.
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data() + old);
    size_t avail_out = 1 << 20;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Cuts off the unused tail: 1.5 MiB of output leaves avail_out at 512 KiB after the second
    // round.
    out.resize(out.size() - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::unexpected("brotli: corrupt page asset");
  return out;
}

}  // namespace

std::expected<std::string, std::string> page_html() { return unbrotli(page_brotli()); }

std::expected<std::string, std::string> page_libraries_html() {
  return unbrotli({nubo_libs_br_start, static_cast<size_t>(nubo_libs_br_end - nubo_libs_br_start)});
}

const std::vector<std::string_view>& page_script_hashes() {
  static const std::vector<std::string_view> hashes = {
#include "page_hashes.inc"
  };
  return hashes;
}

const std::vector<std::pair<std::string_view, std::string_view>>& page_font_stacks() {
  static const std::vector<std::pair<std::string_view, std::string_view>> stacks = {
#include "font_stacks.inc"
  };
  return stacks;
}

std::string_view app_icon_png() {
  return {nubo_icon_png_start, static_cast<size_t>(nubo_icon_png_end - nubo_icon_png_start)};
}

}  // namespace nubo
