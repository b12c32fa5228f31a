// The X display behind shown forms: the link to the window module and the forms it shows.
#pragma once

#include <memory>

#include "host/controls.h"
#include "host/modules/window.h"

namespace host {

// The window of a shown form.
class TFormWindow {
public:
    TFormWindow(TForm& form, std::unique_ptr<modules::IWindow> window);
    ~TFormWindow();
    TFormWindow(const TFormWindow&) = delete;
    TFormWindow& operator=(const TFormWindow&) = delete;
    modules::IWindow& Window() { return *FWindow; }

private:
    TForm& FForm;
    std::unique_ptr<modules::IWindow> FWindow;
};

namespace display {

// The display, opened when a form is shown and closed when the last shown one is hidden;
// EDisplayError when there is none.
modules::IDisplay& Open();
// Handles the events that have arrived, after waiting up to `timeoutMs` for the first one
// (0: no waiting, negative: without limit). Nothing happens while no display is open.
void HandleEvents(int timeoutMs);
// Waits until the server has handled everything sent to it, when a display is open.
void Sync();
// Whether any form is shown.
bool AnyFormShown();

}  // namespace display

}  // namespace host
