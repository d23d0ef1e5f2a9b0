/*
 * Writes a fixed XML resource manifest that groups the generated fonts, images and sounds into the
 * Init, TitleScreen and Game resource sets, each entry naming its file relative to the program's
 * folder.
 */
#include "Manifest.h"

#include <fstream>

namespace assetgen {

// Returns true once the whole text is on disk; on any failure it returns false and sets error.
bool WriteManifest(const std::string& path, std::string& error)
{
    // Paths are relative to the program's folder; sounds go without an
    // extension so the loader can pick a cached conversion or the Ogg file.
    static const char* const text =
        "<?xml version=\"1.0\"?>\n"
        "<!-- Quolt's resources, written by tools/assetgen with the files they name. -->\n"
        "<ResourceManifest>\n"
        "  <Resources id=\"Init\">\n"
        "    <Font id=\"font1\" path=\"fonts/font1.txt\"/>\n"
        "    <Font id=\"fontDisplay\" path=\"fonts/display.txt\"/>\n"
        "  </Resources>\n"
        "  <Resources id=\"TitleScreen\">\n"
        "    <Image id=\"imageTitle\" path=\"images/title.png\"/>\n"
        "  </Resources>\n"
        "  <Resources id=\"Game\">\n"
        "    <Image id=\"imageBall\" path=\"images/ball.png\"/>\n"
        "    <Image id=\"imageBoard\" path=\"images/board.png\"/>\n"
        "    <Image id=\"imageCellD\" path=\"images/cell_arrow.png\"/>\n"
        "    <Image id=\"imageCellH\" path=\"images/cell_goal.png\"/>\n"
        "    <Image id=\"imageCellN\" path=\"images/cell_empty.png\"/>\n"
        "    <Sound id=\"soundChange\" path=\"sounds/change\"/>\n"
        "    <Sound id=\"soundLevel\" path=\"sounds/level\"/>\n"
        "    <Sound id=\"soundOut\" path=\"sounds/out\"/>\n"
        "    <Sound id=\"soundButton\" path=\"sounds/button\"/>\n"
        "  </Resources>\n"
        "</ResourceManifest>\n";
    // Binary mode writes each "\n" unchanged, so the file is identical on every platform.
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing before the check means a failed final flush also sets the failbit and is reported.
    out.close();
    if (!out) {
        // error is touched only on failure; a successful call leaves its old contents as they
        // were.
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace assetgen
