// The example vault of the wiki example: four linked Markdown files written
// into a folder of the temporary folder that belongs to this user alone.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace nubo {

struct VaultFile {
  std::string_view rel;   // path below the vault folder
  std::string_view text;  // UTF-8 Markdown
};

// The four files, in the order they are written.
const std::vector<VaultFile>& wiki_example_files();

// TMPDIR when set and not empty, else "/tmp".
std::string example_temp_root();

// Writes the vault below `temp_root` (the folder "nubo-wiki-example-<uid>",
// mode 0700, used only when it is a real folder of this user that nobody
// else may enter; files written without following links) and answers its
// path. Files the user added to the folder stay.
std::expected<std::string, std::string> create_wiki_example(const std::string& temp_root);

}  // namespace nubo
