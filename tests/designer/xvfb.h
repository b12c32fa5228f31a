// A private X server for the tests that show windows: Xvfb on a display number it picks itself
// (-displayfd), reachable only through its local socket, stopped with the fixture.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/graphics.h"
#include "support.h"

extern char** environ;

namespace testing_support {

class Xvfb {
public:
    // Starts the server with one screen of width x height at 24 bits; Ok() tells whether it runs.
    Xvfb(int width = 800, int height = 600, int dpi = 96) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string dpiText = std::to_string(dpi);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                              screen.c_str(), "-dpi", dpiText.c_str(), "-nocursor", nullptr};
        if (posix_spawnp(&FPid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (FPid > 0 && poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            FDisplay = ":" + number;
    }
    ~Xvfb() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int status;
            waitpid(FPid, &status, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool Ok() const { return !FDisplay.empty(); }
    const std::string& Display() const { return FDisplay; }

    // The whole screen as the server shows it, read with xwd and converted by ImageMagick.
    bool Screenshot(const std::string& bmp) const {
        return Run("xwd -root -silent -display " + FDisplay + " | convert xwd:- -type TrueColor BMP3:" + Quote(bmp)).Status == 0;
    }

private:
    pid_t FPid = -1;
    std::string FDisplay;
};

}  // namespace testing_support
