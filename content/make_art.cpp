// Draws the disk's pictures into a content directory: the title and the ten intro pictures, the
// menu with the ten song titles, the song strips and the end scroller. The songs' titles and
// facts come from the files the music tool wrote beside the modules (16-song-01.txt, ...).
//
//   make-art CONTENT_DIR
//
// The same build always writes the same bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "content/art/intro.h"
#include "content/art/menu.h"
#include "pack/pack.h"

namespace {

std::string InDir(const std::string& dir, int entry) {
    return dir + "/" + pack::ContentFileName(entry);
}

} // namespace

int main(int argc, char** argv) {
    art::ToolName = "make-art";
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-art CONTENT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<art::SongCard> songs;
    for (int entry = 16; entry <= 25; ++entry) {
        std::string facts = InDir(dir, entry);
        facts.replace(facts.size() - 4, 4, ".txt");
        songs.push_back(art::ReadFacts(facts));
    }

    art::WriteFile(InDir(dir, 1), art::TitlePicture());
    for (int n = 1; n <= 10; ++n) art::WriteFile(InDir(dir, 1 + n), art::IntroPicture(n));
    const art::MenuPictures menu = art::MakeMenu(songs, "KELVADRA");
    art::WriteFile(InDir(dir, 12), art::PictureBytes(menu.menu));
    art::WriteFile(InDir(dir, 13), menu.strips);
    int cut = 0;
    art::WriteFile(InDir(dir, 14), art::MakeScroller(art::DiskScrollerText(songs), cut));
    if (cut > 0) art::Fail(std::to_string(cut) + " lines of the scroller text do not fit");
    return 0;
}
