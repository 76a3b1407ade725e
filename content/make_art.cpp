// Draws the disk's pictures into a content directory: the title and the ten intro pictures, the
// menu with the ten song titles, the song strips and the end scroller. The songs' titles and
// facts come from the files the music tool wrote beside the modules (16-song-01.txt, ...).
//
//   make-art CONTENT_DIR
//
// The same build always writes the same bytes. Each file is written whole or not at all. Exit
// status: 0 done; 1 a file could not be read or written, or a picture could not be drawn; 2 the
// command line or a facts file is wrong, or the scroller's text does not fit. The failure is
// one line on stderr, "make-art: FILE: reason".
#include <cstdio>
#include <string>
#include <vector>

#include "content/art/intro.h"
#include "content/art/menu.h"
#include "program/archive/format.h"
#include "tools/output.h"

namespace {

std::string InDir(const std::string& dir, int entry) {
    return dir + "/" + archive::ContentFileName(entry);
}

} // namespace

int main(int argc, char** argv) {
    files::ToolName = "make-art";
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-art CONTENT_DIR\n");
        return files::ExitInput;
    }
    const std::string dir = argv[1];
    std::vector<art::SongCard> songs;
    for (int entry = 16; entry <= 25; ++entry) {
        std::string facts = InDir(dir, entry);
        facts.replace(facts.size() - 4, 4, ".txt");
        songs.push_back(art::ReadFacts(facts, InDir(dir, entry)));
    }

    files::WriteOrStop(InDir(dir, 1), art::TitlePicture());
    for (int n = 1; n <= 10; ++n) files::WriteOrStop(InDir(dir, 1 + n), art::IntroPicture(n));
    const art::MenuPictures menu = art::MakeMenu(songs, "KELVADRA");
    files::WriteOrStop(InDir(dir, 12), art::PictureBytes(menu.menu));
    files::WriteOrStop(InDir(dir, 13), menu.strips);
    int cut = 0;
    const art::Bytes scroller = art::MakeScroller(art::DiskScrollerText(songs), cut);
    if (cut > 0)
        files::Stop(std::to_string(cut) + " lines of the scroller text do not fit",
                    files::ExitInput);
    files::WriteOrStop(InDir(dir, 14), scroller);
    return 0;
}
