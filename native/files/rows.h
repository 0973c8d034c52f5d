// The command rows of this module, by group; file_commands() joins them.
#pragma once

#include <vector>

#include "app/bridge.h"

namespace nubo {

// read_file_at, write_file_at, write_bytes_at, copy_file, copy_dir,
// move_dir, remove_dir, path_exists, file_mtime, draft_images_base,
// read_image_data_url.
std::vector<CommandRow> path_command_rows();
// pick_and_read, save_as, pick_save_path, print_webview.
std::vector<CommandRow> dialog_command_rows();

}  // namespace nubo
