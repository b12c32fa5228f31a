// A second client of the test's X server: what a user or a window manager does to a window.
#pragma once

#include <string>

namespace testing_support {

// The top-level window with this title, or 0.
unsigned long FindWindowNamed(const std::string& display, const std::string& title);
// Resizes a window as a user dragging its frame does; false when the display cannot be opened.
bool ResizeWindow(const std::string& display, unsigned long window, int width, int height);
// Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool CloseWindow(const std::string& display, unsigned long window);

}  // namespace testing_support
