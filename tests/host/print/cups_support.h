// The CUPS scheduler of the tests (scripts/cups-start.sh) and the files its PDF queue writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support.h"

namespace cups_support {

// True when a CUPS scheduler answers; otherwise `why` says so for the skip message. A missing
// lpstat is a failure: the tests' tools are installed by scripts/setup.sh.
inline bool SchedulerRunning(std::string& why) {
    if (testing_support::Run("command -v lpstat").Status != 0) {
        ADD_FAILURE() << "lpstat is missing: install cups-client (scripts/setup.sh)";
        why = "lpstat is missing";
        return false;
    }
    auto r = testing_support::Run("lpstat -r", true);
    if (r.Status == 0 && r.Out.find("scheduler is running") != std::string::npos)
        return true;
    why = "No CUPS scheduler is reachable (lpstat -r: " + r.Out.substr(0, r.Out.find('\n')) +
          "); start one with scripts/cups-start.sh to run the print queue tests";
    return false;
}

// The folder where the TarvikPDF queue puts its files.
inline std::string OutputDir() {
    const char* dir = std::getenv("TARVIK_CUPS_PDF_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "/var/spool/cups-pdf/tarvik";
}

// A job title no other job has: letters, digits and underscores, which cups-pdf keeps in the
// file name as they are.
inline std::string UniqueTitle(const std::string& what) {
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return "tarvik_" + what + "_" + std::to_string(::getpid()) + "_" + std::to_string(now);
}

// Waits for the queue's PDF of the job titled `title` to be complete and returns its path, or ""
// when none came within two minutes.
inline std::string WaitForOutput(const std::string& title) {
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(OutputDir(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (it->is_regular_file() && name.find(title) != std::string::npos && it->path().extension() == ".pdf" &&
                testing_support::Run("pdfinfo " + testing_support::Quote(it->path().string()) + " >/dev/null 2>&1")
                        .Status == 0)
                return it->path().string();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return "";
}

}  // namespace cups_support
