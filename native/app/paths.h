// Where the program keeps its cache and temporary files.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace nubo {

// The home folder: HOME when set and not empty, else the user database's.
std::optional<std::string> home_dir();
// The user's documents folder: XDG_DOCUMENTS_DIR of the user-dirs.dirs file
// in the user's configuration folder, else "Documents" in the home folder,
// else the home folder; only a folder that exists, else nothing.
std::optional<std::string> documents_dir();
// TMPDIR when set and not empty, else "/tmp".
std::string temp_dir();
// The application's cache folder: the user cache folder joined with the
// application identifier. Without a user cache folder, a private folder of
// the current user's in the temporary folder ("nubo-" and the user id),
// created 0700 and checked to be a real folder that this user owns, because
// the temporary folder is shared with other users.
std::expected<std::string, std::string> app_cache_dir();
// Creates `path` with mode 0700 if needed and checks (lstat, no links) that
// it is a folder owned by us and not open to others.
std::expected<void, std::string> ensure_private_dir(const std::string& path);

}  // namespace nubo
