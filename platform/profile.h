// profile.h - where the private profile files live, and what the profile
// code reports (the profile calls themselves are in win.h).
#pragma once

#include "platform/win.h"

#include <string>
#include <vector>

namespace plat {

// AsGiven: every file name is used as it is given; ConfigFolder: the
// program's own file lives in $XDG_CONFIG_HOME/bront/; Memory: in memory
// for this run only; File: it is the file the run names.
using ProfileStore = PlatformProfile;

// Files larger than this are refused (a link to a device must not eat the
// memory, and no settings file comes near it).
constexpr long long kMaxProfileBytes = 1 << 20;

// Sets where the program's own profile file (a name in the program's folder,
// or a bare name) is kept, and forgets every cached file and message.
void ProfileInit(ProfileStore store, const std::string& settings_file);
void ProfileShutdown();
// The path the file name resolves to; "" when it is kept in memory.
std::string ProfilePathFor(const char* file);
// Every message given so far (each is also on standard error).
const std::vector<std::string>& ProfileMessages();
// How many times a file was opened for reading (parsing happens only then).
int ProfileFileOpens();

}  // namespace plat
