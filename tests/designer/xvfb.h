// A private X server for the tests that show windows: Xvfb on a free display number from 500 on
// (see StartXvfb), reachable only through its local socket, stopped with the fixture.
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
        // -noreset: the server stays up when its last client leaves (each screenshot is a client);
        // a server resetting just then refuses the program that connects next.
        FPid = StartXvfb(500, {"-noreset", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24", "-dpi",
                               std::to_string(dpi), "-nocursor"},
                         FDisplay);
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
