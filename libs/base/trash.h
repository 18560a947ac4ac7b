#pragma once
// Moving a file or folder to the desktop's trash in the freedesktop.org
// layout (files/ beside info/*.trashinfo), so that the file manager lists it and
// can put it back: the home trash ($XDG_DATA_HOME/Trash) for what really
// lies on the home folder's file system (linked folders on the way
// followed), else the trash at the top of the file system it lies on:
// $topdir/.Trash/$uid where an administrator made .Trash a sticky folder,
// else $topdir/.Trash-$uid. A top trash is used only when it is a folder of
// this user's alone (theirs, no link, mode 0700). Never a plain delete: what
// cannot be moved into a trash stays where it was.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace pivra::base {

struct Trashed {
  std::filesystem::path trash;  // the trash folder (its files/ and info/ inside)
  std::filesystem::path file;   // where the item now lies, in files/
};

// Moves `path` (which must exist) into a trash on its own file system, its
// .trashinfo beside it (the original path and the deletion date). The item
// keeps its name, or takes "<name>.2", "<name>.3" ... where the trash
// already holds one of that name. Fails with the reason, the item left
// untouched.
std::expected<Trashed, std::string> move_to_trash(const std::filesystem::path& path);

// $XDG_DATA_HOME/Trash (~/.local/share/Trash); none without a home folder.
std::optional<std::filesystem::path> home_trash();

}  // namespace pivra::base
