// arm_port.h - a pseudo-terminal playing the digitizer arm: the test holds
// the master side and writes report lines ("x y z pedal"), now or at a
// virtual time; the program opens the slave side named by BRONT_DIGITIZER.
#pragma once

#include "platform/test.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

class ArmPort {
public:
    ArmPort()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128];
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname_r(master_, name, sizeof name) != 0)
            return;
        path_ = name;
    }
    ~ArmPort() { Close(); }
    ArmPort(const ArmPort&) = delete;
    ArmPort& operator=(const ArmPort&) = delete;

    bool Ok() const { return master_ >= 0 && !path_.empty(); }
    const std::string& Path() const { return path_; }

    static std::string Line(double x, double y, double z, int pedal)
    {
        char text[160];
        snprintf(text, sizeof text, "%.9g %.9g %.9g %d\n", x, y, z, pedal);
        return text;
    }
    void Write(const std::string& bytes)
    {
        size_t done = 0;
        while (master_ >= 0 && done < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
    }
    void Report(double x, double y, double z, int pedal) { Write(Line(x, y, z, pedal)); }
    // The bytes written when the virtual clock has moved ms on from now.
    void WriteAfter(uint32_t ms, const std::string& bytes)
    {
        headless::Run([this, bytes] { Write(bytes); }, headless::After(ms));
    }
    void ReportAfter(uint32_t ms, double x, double y, double z, int pedal)
    {
        WriteAfter(ms, Line(x, y, z, pedal));
    }
    // The program has closed the port it had open.
    bool HungUp() const
    {
        pollfd p = {master_, POLLIN, 0};
        return poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) != 0;
    }
    // The line is raw as the program left it: no echo back to the arm, no
    // line editing or translation, a read waits for one byte.
    bool Raw() const
    {
        termios t;
        if (tcgetattr(master_, &t) != 0) return false;
        return !(t.c_lflag & (ECHO | ICANON | ISIG)) && !(t.c_iflag & ICRNL) && t.c_cc[VMIN] == 1;
    }
    // The line's speed, as a user sets it (stty) before the program opens it.
    bool SetSpeed(speed_t speed)
    {
        termios t;
        return tcgetattr(master_, &t) == 0 && cfsetspeed(&t, speed) == 0 &&
               tcsetattr(master_, TCSANOW, &t) == 0;
    }
    speed_t Speed() const
    {
        termios t;
        return tcgetattr(master_, &t) == 0 ? cfgetispeed(&t) : B0;
    }
    // The arm unplugged: the program's side sees the hang-up.
    void Close()
    {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// BRONT_DIGITIZER for one scope (null: not set), restored after.
class DigitizerEnv {
public:
    explicit DigitizerEnv(const char* path)
    {
        const char* old = getenv("BRONT_DIGITIZER");
        had_ = old != nullptr;
        if (had_) old_ = old;
        Set(path);
    }
    ~DigitizerEnv() { Set(had_ ? old_.c_str() : nullptr); }
    DigitizerEnv(const DigitizerEnv&) = delete;
    DigitizerEnv& operator=(const DigitizerEnv&) = delete;
    static void Set(const char* path)
    {
        if (path)
            setenv("BRONT_DIGITIZER", path, 1);
        else
            unsetenv("BRONT_DIGITIZER");
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace testsupport
