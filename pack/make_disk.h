// A musician's own disk from a folder: ten S3M songs and optional pictures, tunes and scroller
// text named by a manifest, disk.toml, with the built-in content filling in whatever it leaves
// out. Every input is checked before anything is written.
//
//   title = "Night Drive"              # the menu's logo (default: KELVADRA)
//   group = "the night shift"          # credited in the scroller (default: the kelvadra team)
//   intro_tune = "intro.s3m"           # entry 15
//   end_tune = "end.s3m"               # entry 26
//   title_picture = "title.png"        # entry 1
//   intro_pictures = ["a.png", "b.png"] # entries 2, 3, ... (up to ten)
//   scroller = "scroller.txt"          # the end scroller's text; "# " starts a heading
//
//   [[song]]                           # exactly ten, in menu order
//   file = "first.s3m"
//   title = "First Light"              # default: the module's own song name
//   style = "synthwave"                # shown on the song's strip
//
// Every file the manifest names is inside the folder: a name that is absolute, or leads out of
// the folder by ".." or a symbolic link, is refused, as is anything but a regular file of a size
// fitting its role (tools/input.h).
#pragma once

#include <string>

namespace pack {

// Exit status as kelvadra-pack gives it: 0 written, 1 a file could not be read or written,
// 2 the input is wrong (one line per problem on stderr, nothing written). `base` is a disk
// whose program carries the new archive and whose entries fill in what the folder lacks.
int MakeDisk(const std::string& folder, const std::string& out, const std::string& base);

} // namespace pack
