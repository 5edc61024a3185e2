// main.cpp - the program's entry: brings the window system up (a display
// when there is one, else headless with the console on the terminal) and
// runs WinMain with the rest of the command line.
#include "shell/startup.h"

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
    "  --screen WxH      the size of the program's screen, 320x240 or more\n"
    "                    (also BRONT_SCREEN=WxH)\n"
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
    const int refused = CommandLineFromArgs(options, argc, argv, &command_line);
    if (refused) return refused;
    if (!PlatformInit(options)) return 1;
    int code = WinMain(PlatformInstance(), nullptr, command_line.data(), SW_SHOWDEFAULT);
    PlatformShutdown();
    return code;
}
