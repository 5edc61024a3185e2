// headless_run.h - the built program run headless on a script, in a folder
// of the run's own (the settings it writes at closing and the files it saves
// stay there and go with the folder).
#pragma once


#include <cstdio>
#include <cstdlib>
#include <sys/types.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace testsupport {

class RunFolder {
public:
    explicit RunFolder(const char* prefix = "bront-run")
    {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~RunFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The file's bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
    }
    return text;
}

struct HeadlessRun {
    int status = -1;  // the exit status, -1 when it did not exit
    std::string out, err;
};

// `script` on the program's standard input, run in `dir` on a screen of
// `screen` pixels (as "640x480"); `shell_before` runs first in the same
// shell (a umask, say). The script is kept in the folder as name.txt.
inline HeadlessRun RunHeadlessScript(const RunFolder& dir, const std::string& script,
                                     const std::string& name, const std::string& screen,
                                     const std::string& shell_before = "")
{
    HeadlessRun r;
    const std::string in = dir / (name + ".txt"), err = dir / (name + ".err");
    FILE* f = fopen(in.c_str(), "w");
    if (!f) return r;
    fputs(script.c_str(), f);
    fclose(f);
    const std::string cmd = "cd '" + dir.path() + "' && " +
                            (shell_before.empty() ? "" : shell_before + " && ") + "'" BRONT_EXE
                            "' --headless --screen " + screen + " < '" + in + "' 2> '" + err + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadWholeFile(err);
    return r;
}

}  // namespace testsupport
