// Shown forms: X11 windows through the window module, and the application's event loop.
#include "display.h"

#include <algorithm>
#include <map>

#include "host/modules.h"

namespace host {

namespace {

constexpr int MapTimeoutMs = 5000;

struct TDisplayLink {
    std::unique_ptr<modules::IDisplay> Display;
    std::map<unsigned long, TForm*> Forms;  // shown forms by window
};

TDisplayLink& Link() {
    static TDisplayLink link;
    return link;
}

void Dispatch(const modules::TWindowEvent& e) {
    auto& forms = Link().Forms;
    auto it = forms.find(e.Window);
    if (it == forms.end())
        return;
    TForm* form = it->second;
    switch (e.Kind) {
    case modules::TWindowEvent::EventExpose:
        // The form is painted again, its controls through their Paint.
        form->Invalidate();
        break;
    case modules::TWindowEvent::EventResize:
        form->WindowResized(e.Width, e.Height);
        break;
    case modules::TWindowEvent::EventClose:
        form->Close();
        break;
    case modules::TWindowEvent::EventNone:
        break;
    }
}

}  // namespace

namespace display {

modules::IDisplay& Open() {
    TDisplayLink& link = Link();
    if (link.Display)
        return *link.Display;
    modules::IWindowSystem* windows = nullptr;
    try {
        windows = &ModuleService<modules::TWindowModule>();
    } catch (const Exception& e) {
        throw EDisplayError("Windows cannot be shown: " + e.Message());
    }
    char error[512] = "";
    modules::IDisplay* d = windows->OpenDisplay(nullptr, error, sizeof error);
    if (d == nullptr)
        throw EDisplayError(String("Cannot show a form: ") + (error[0] != '\0' ? error : "no X display"));
    link.Display.reset(d);
    int w = 0, h = 0, wmm = 0, hmm = 0;
    d->Metrics(w, h, wmm, hmm);
    if (w > 0 && h > 0)
        Screen().SetMetrics(w, h, wmm, hmm);
    return *d;
}

void HandleEvents(int timeoutMs) {
    TDisplayLink& link = Link();
    if (!link.Display)
        return;
    modules::TWindowEvent e;
    if (!link.Display->NextEvent(e, timeoutMs))
        return;
    Dispatch(e);
    while (link.Display && link.Display->NextEvent(e, 0))
        Dispatch(e);
}

void Sync() {
    if (Link().Display)
        Link().Display->Sync();
}

bool AnyFormShown() { return !Link().Forms.empty(); }

}  // namespace display

// ---- TFormWindow -----------------------------------------------------------------------------
TFormWindow::TFormWindow(TForm& form, std::unique_ptr<modules::IWindow> window)
    : FForm(form), FWindow(std::move(window)) {
    Link().Forms[FWindow->Id()] = &FForm;
}

TFormWindow::~TFormWindow() {
    TDisplayLink& link = Link();
    link.Forms.erase(FWindow->Id());
    FWindow.reset();
    // The connection lives while forms are shown; the next Show opens it again.
    if (link.Forms.empty())
        link.Display.reset();
}

// ---- TForm on the display --------------------------------------------------------------------
void TForm::Show() {
    if (FWindow)
        return;
    Surface();  // a form past the picture bound gets no window
    modules::IDisplay& d = display::Open();
    char error[512] = "";
    std::unique_ptr<modules::IWindow> window(
        d.CreateWindow(Left(), Top(), Width(), Height(), FCaption.c_str(), error, sizeof error));
    if (!window)
        throw EDisplayError(String("Cannot show the form: ") + error);
    if (!window->Map(MapTimeoutMs))
        throw EDisplayError("Cannot show the form: the display did not map its window");
    FWindow = std::make_unique<TFormWindow>(*this, std::move(window));
    PaintAll();
    d.Sync();
}

void TForm::Hide() { FWindow.reset(); }

void TForm::Close() {
    if (OnClose)
        OnClose(this);
    Hide();
}

unsigned long TForm::WindowId() const { return FWindow ? FWindow->Window().Id() : 0; }

void TForm::WindowResized(int width, int height) {
    FFollowingWindow = true;
    struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FFollowingWindow};
    SetBounds(Left(), Top(), width, height);
}

void TForm::SurfacePainted(const TRect& r) {
    if (!FWindow)
        return;
    const TImageView v = FSurface->View();
    const TRect area = IntersectRect(r, Rect(0, 0, v.Width, v.Height));
    if (!area.Empty())
        FWindow->Window().Put(v.Row0, v.Width, v.Height, v.Stride, area.Left, area.Top, area.Width(), area.Height());
}

// ---- The event loop --------------------------------------------------------------------------
bool TApplication::Run(std::optional<std::chrono::milliseconds> limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    FTerminated = false;
    for (;;) {
        ProcessMessages();
        if (FTerminated || !display::AnyFormShown()) {
            FTerminated = false;
            return true;
        }
        int wait = -1;
        if (PaintPending()) {
            wait = 0;
        } else if (limit) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            wait = static_cast<int>(std::min<long long>(left, 1000));
        }
        display::HandleEvents(wait);
        if (limit && Clock::now() >= deadline)
            return false;
    }
}

}  // namespace host
