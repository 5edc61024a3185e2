// settings.cpp - the settings file readers.
#include "shell/settings.h"

#include "shell/parse.h"
#include "shell/startup.h"

#include "platform/win.h"

#include <cstring>
#include <initializer_list>

int ConsoleOnTop = 1;

int ReadBoolSetting(const char* section, const char* key, int* out)
{
    static const char kMissing[] = "XX_none_XX";
    char value[500];
    GetPrivateProfileString(section, key, kMissing, value, sizeof value, SettingsPath);
    if (strcmp(value, kMissing) == 0) return 0;
    for (const char* yes : {"y", "true", "1"})
        if (SameTextIgnoringCase(value, yes)) {
            *out = 1;
            return 1;
        }
    for (const char* no : {"n", "false", "0"})
        if (SameTextIgnoringCase(value, no)) {
            *out = 0;
            return 1;
        }
    return 0;
}
