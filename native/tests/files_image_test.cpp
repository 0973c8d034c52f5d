// read_image_data_url on real files: the type by content, then by the real
// name's extension, and the failures the page sees as broken images.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <glib.h>

#include "files/image_data_url.h"
#include "files_support.h"

using files_test::write_file;
using nubo::json;
using namespace std::string_literals;

namespace {

// Feeds real files to read_image_data_url and compares the complete reply, either a data URL or an
// exact error text. The main test is one table of rows: most files are written from it, while
// links, a folder, a FIFO, a device and an oversized file are made by hand and their rows appended
// before all are run. The app's working folder is the temporary one, which the relative paths in
// the second test depend on.
class ImageDataUrl : public files_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Must follow the base SetUp, which is what fills root_.
    app_.cwd = root_;
  }
  nubo::App app_;
};

// The length is passed explicitly, so NUL bytes in the data are encoded too. GLib allocates the
// result, which is copied before it is freed.
std::string b64(const std::string& bytes) {
  gchar* s = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = s;
  g_free(s);
  return out;
}

// A non-empty mime makes the row a success and leaves error unread; with an empty one the error
// text must match exactly.
struct Row {
  std::string what;
  std::string name;   // file written in the temporary folder ("" = made by `make`)
  std::string bytes;
  std::string mime;   // expected type, or "" for a failure
  std::string error;  // expected failure text ("@" stands for the temporary folder)
};

TEST_F(ImageDataUrl, AnswersByContentThenByRealExtension) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  const std::string text = "just some text, not an image\n";
  const std::string unsupported = "不支持的图片格式: @/";
  // The explicit lengths and the s suffix keep NUL bytes that a plain literal would end at. The
  // short files mark how much content is needed: two bytes for BMP, three for JPEG, four for GIF,
  // twelve for the ftyp and RIFF forms. An extension helps only for some types: "v.ico" passes
  // with plain text inside, "fake.png" does not.
  std::vector<Row> rows = {
      // content
      {"avif brand", "a.bin", std::string("\0\0\0\x1c" "ftypavif", 12), "image/avif", ""},
      {"heic brand", "b.bin", std::string("\0\0\0\x1c" "ftypheic", 12), "image/avif", ""},
      {"heix brand", "c.bin", std::string("\0\0\0\x1c" "ftypheix", 12), "image/avif", ""},
      {"avis brand", "d.bin", std::string("\0\0\0\x1c" "ftypavis", 12), "image/avif", ""},
      {"mif1 brand", "e.bin", std::string("\0\0\0\x1c" "ftypmif1", 12), "image/avif", ""},
      {"other brand", "f.bin", std::string("\0\0\0\x1c" "ftypisom", 12), "", unsupported + "f.bin"},
      {"GIF", "g.bin", "GIF89a\x01\x00", "image/gif", ""},
      {"WebP", "h.bin", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp", ""},
      {"RIFF without WEBP", "i.bin", "RIFF\x10\0\0\0WAVEfmt "s, "", unsupported + "i.bin"},
      {"PNG", "j.bin", png, "image/png", ""},
      {"JPEG", "k.bin", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg", ""},
      {"BMP", "l.bin", "BM\x36\0\0\0"s, "image/bmp", ""},
      // short files
      {"2 bytes BM", "m.bin", "BM", "image/bmp", ""},
      {"3 bytes JPEG", "n.bin", "\xFF\xD8\xFF", "image/jpeg", ""},
      {"2 bytes of JPEG", "o.bin", "\xFF\xD8", "", unsupported + "o.bin"},
      {"1 byte", "p.bin", "B", "", unsupported + "p.bin"},
      {"empty", "q.bin", "", "", unsupported + "q.bin"},
      {"4 bytes GIF8", "r.bin", "GIF8", "image/gif", ""},
      {"11 bytes of ftyp", "s.bin", std::string("\0\0\0\x1c" "ftypavi", 11), "", unsupported + "s.bin"},
      {"11 bytes of RIFF", "t.bin", "RIFF\0\0\0\0WEB"s, "", unsupported + "t.bin"},
      // extension, only when the content says nothing
      {"svg", "u.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml", ""},
      {"SVG in capitals", "U2.SVG", "<svg/>", "image/svg+xml", ""},
      {"ico", "v.ico", text, "image/x-icon", ""},
      {"tif", "w.tif", text, "image/tiff", ""},
      {"tiff", "x.TIFF", text, "image/tiff", ""},
      {"avif", "y.avif", text, "image/avif", ""},
      {"heic", "z.heic", text, "image/avif", ""},
      {"content wins: a PNG named .jpg", "photo.jpg", png, "image/png", ""},
      {"content wins: a PNG named .svg", "p2.svg", png, "image/png", ""},
      {"a text file named .png", "fake.png", text, "", unsupported + "fake.png"},
      {"a name that is not UTF-8", "n\xFF.svg", text, "image/svg+xml", ""},
      {"an extension that is not UTF-8", "n.sv\xFF", text, "", unsupported + "n.sv\xEF\xBF\xBD"},
  };
  // Has to run before the links are made and the further rows appended: link.txt points at j.bin
  // from this table, and the later rows must not be written as ordinary files.
  for (const Row& r : rows) write_file(at(r.name), r.bytes);

  // Made by hand: links, a folder, a FIFO, a device, a file over the limit.
  write_file(at("notes.txt"), text);
  // The type comes from the target's name, not the link's, so this .svg link to a text file fails
  // and the error names notes.txt.
  ASSERT_EQ(symlink(at("notes.txt").c_str(), at("link.svg").c_str()), 0);
  ASSERT_EQ(symlink(at("j.bin").c_str(), at("link.txt").c_str()), 0);
  mkdirs("folder.png");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(mkfifo(at("pipe.png").c_str(), 0600), 0);
  // A device that never reaches its end, so reading it whole would not finish.
  ASSERT_EQ(symlink("/dev/zero", at("zero.png").c_str()), 0);
  {
    int fd = open(at("huge.png").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file to one byte over the limit without writing any data.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(nubo::kMaxImageFileBytes) + 1), 0);
    close(fd);
  }
  // No file is written for these rows. The bytes given for link.txt are only the content expected
  // in the reply, that of j.bin.
  rows.push_back({"a link named .svg to a text file", "link.svg", "", "", unsupported + "notes.txt"});
  rows.push_back({"a link named .txt to a PNG", "link.txt", png, "image/png", ""});
  rows.push_back({"a missing path", "nope.png", "", "",
                  "无法访问 @/nope.png: No such file or directory (os error 2)"});
  // The .png in the folder's name does not matter; the reply is the read error.
  rows.push_back({"a folder", "folder.png", "", "", "读取失败: Is a directory (os error 21)"});
  rows.push_back({"a FIFO", "pipe.png", "", "", "读取失败: 不是普通文件"});
  rows.push_back({"/dev/zero behind a link", "zero.png", "", "", "读取失败: 不是普通文件"});
  rows.push_back({"over the size limit", "huge.png", "", "", "读取失败: 文件过大（上限 64 MiB）"});

  // Puts the real temporary folder in place of "@", as its name is not known when the table is
  // written.
  auto fill = [&](std::string s) {
    for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, root_);
    return s;
  };
  for (const Row& r : rows) {
    nubo::App* app = &app_;
    std::string path = at(r.name);
    // The async policy forces a thread of its own; a deferred task would never be reported as
    // ready by the wait below.
    auto pending = std::async(std::launch::async, [app, path] {
      return files_test::call_command(*app, "read_image_data_url", {{"path", path}});
    });
    // A read that blocks or floods would never answer.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(1)), std::future_status::ready) << r.what;
    nubo::Reply got = pending.get();
    if (!r.mime.empty()) {
      ASSERT_TRUE(got.has_value()) << r.what << ": " << got.error();
      EXPECT_EQ(*got, json("data:" + r.mime + ";base64," + b64(r.bytes))) << r.what;
    } else {
      // Cut to 80 characters, because an unexpected success could print a very long data URL.
      ASSERT_FALSE(got.has_value()) << r.what << ": replied " << got->dump().substr(0, 80);
      EXPECT_EQ(got.error(), fill(r.error)) << r.what;
    }
  }
}

TEST_F(ImageDataUrl, RelativePathsAndPathAsGiven) {
  mkdirs("img");
  write_file(at("img/a.gif"), "GIF89a");
  nubo::Reply got = files_test::call_command(app_, "read_image_data_url", {{"path", "img/../img/a.gif"}});
  ASSERT_TRUE(got.has_value()) << got.error();
  // Written out rather than built with b64(), so it checks the encoding independently: the six
  // bytes of GIF89a give eight characters and no padding.
  EXPECT_EQ(*got, json("data:image/gif;base64,R0lGODlh"));
  // The failure names the path as the page wrote it.
  got = files_test::call_command(app_, "read_image_data_url", {{"path", "img/missing.gif"}});
  ASSERT_FALSE(got.has_value());
  // Unlike the "not supported" errors, which show the full resolved path, this one keeps the
  // relative path.
  EXPECT_EQ(got.error(), "无法访问 img/missing.gif: No such file or directory (os error 2)");
}

}  // namespace
