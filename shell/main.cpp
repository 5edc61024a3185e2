// main.cpp - the program's entry: brings the window system up (a display
// when there is one, else headless with the console on the terminal) and
// runs WinMain with the rest of the command line.
#include "shell/startup.h"

#include "platform/win.h"

#include <string>

int main(int argc, char** argv)
{
    PlatformOptions options = PlatformOptionsFromArgs(&argc, argv);
    if (!PlatformInit(options)) return 1;
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) command_line += ' ';
        command_line += argv[i];
    }
    int code = WinMain(PlatformInstance(), nullptr, command_line.data(), SW_SHOWDEFAULT);
    PlatformShutdown();
    return code;
}
