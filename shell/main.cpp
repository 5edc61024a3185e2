// main.cpp - the program's entry: brings the window system up (a display
// when there is one, else headless with the console on the terminal) and
// runs WinMain with the rest of the command line.
#include "shell/startup.h"

#include "platform/charset.h"
#include "platform/win.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "Usage: bront [--headless] [--screen WxH] [--settings FILE] [MODEL]\n"
    "\n"
    "  --headless        run without a window: lines of standard input are typed\n"
    "                    into the console, the console is printed on standard output\n"
    "  --screen WxH      the size of the program's screen (also BRONT_SCREEN=WxH)\n"
    "  --settings FILE   read and write the settings in FILE; otherwise they live in\n"
    "                    $XDG_CONFIG_HOME/bront/Bront.ini (~/.config/bront/), and a\n"
    "                    headless run starts from the defaults and writes nothing\n"
    "  MODEL             a model file to open at start\n"
    "  --help            show this text\n";

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) break;
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
    }
    PlatformOptions options = PlatformOptionsFromArgs(&argc, argv);
    std::string command_line;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        if (!options_end && strcmp(argv[i], "--") == 0) {
            options_end = true;
            continue;
        }
        // What the platform left of the options is unknown or incomplete.
        if (!options_end && argv[i][0] == '-' && argv[i][1] == '-') {
            if (strcmp(argv[i], "--settings") == 0 || strcmp(argv[i], "--screen") == 0)
                fprintf(stderr, "bront: %s needs a value\n", argv[i]);
            else
                fprintf(stderr, "bront: unknown option %s\n", argv[i]);
            fputs("Try 'bront --help'.\n", stderr);
            return 2;
        }
        // The command line is UTF-8; the program names files in its 8-bit set.
        std::string name;
        if (!plat::Utf8ToCp1252(argv[i], &name)) {
            fprintf(stderr,
                    "bront: the file name %s holds a character outside the program's character "
                    "set\n",
                    argv[i]);
            return 2;
        }
        if (!command_line.empty()) command_line += ' ';
        command_line += name;
    }
    if (!PlatformInit(options)) return 1;
    int code = WinMain(PlatformInstance(), nullptr, command_line.data(), SW_SHOWDEFAULT);
    PlatformShutdown();
    return code;
}
