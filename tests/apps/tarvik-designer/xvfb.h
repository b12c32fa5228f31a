// A private X server for the tests that show windows: Xvfb on a free display number from 500 on
// (see StartXvfb), reachable only through its local socket, stopped with the fixture.
#pragma once

#include <string>

#include "host/graphics.h"
#include "support.h"

namespace testing_support {

class Xvfb {
public:
    // Starts the server with one screen of width x height at 24 bits; Ok() tells whether it runs.
    Xvfb(int width = 800, int height = 600, int dpi = 96)
        : FServer(500, {"-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24", "-dpi",
                        std::to_string(dpi), "-nocursor"}) {}

    bool Ok() const { return !FServer.Display().empty(); }
    const std::string& Display() const { return FServer.Display(); }

    // The whole screen as the server shows it, read with xwd and converted by ImageMagick.
    bool Screenshot(const std::string& bmp) const {
        return Run("xwd -root -silent -display " + Display() + " | convert xwd:- -type TrueColor BMP3:" + Quote(bmp)).Status ==
               0;
    }

private:
    XServer FServer;
};

}  // namespace testing_support
