#include "host/controls.h"

#include <algorithm>
#include <mutex>

#include "display.h"
#include "lists.h"

namespace host {

namespace {

// A device context of the display: the screen's resolution, drawing onto a form's surface.
class TDisplayDC : public TDeviceContext {
public:
    explicit TDisplayDC(HDC target) : FTarget(target) {}
    int GetDeviceCaps(int index) const override {
        const TScreen& s = Screen();
        switch (index) {
        case HORZRES: return s.Width();
        case VERTRES: return s.Height();
        case HORZSIZE: return s.WidthMM();
        case VERTSIZE: return s.HeightMM();
        case LOGPIXELSX:
        case LOGPIXELSY: return s.PixelsPerInch();
        default: return 0;
        }
    }
    void FillRect(const TRect& r, TColor color) override { FTarget->FillRect(r, color); }
    void DrawCoverage(int x, int y, const TCoverage& mask, TColor color) override {
        FTarget->DrawCoverage(x, y, mask, color);
    }
    void StretchImage(const TRect& dst, const TImageView& src) override { FTarget->StretchImage(dst, src); }
    TRect ClipRect() const override { return FTarget->ClipRect(); }

private:
    HDC FTarget;
};

}  // namespace

// ---- TPopupMenu ------------------------------------------------------------------------------
const TClassInfo& TPopupMenu::StaticClassInfo() {
    static const TClassInfo info{"TPopupMenu", &TComponent::StaticClassInfo(), {}, false,
                                 [](TComponent* owner) -> TComponent* { return new TPopupMenu(owner); }};
    return info;
}

// ---- TControl --------------------------------------------------------------------------------
TPropInfo PopupMenuProp() {
    TPropInfo p;
    p.Name = "PopupMenu";
    p.Kind = TTypeKind::Component;
    p.GetObject = [](TPersistent& o) -> TPersistent* { return static_cast<TControl&>(o).PopupMenu(); };
    p.SetComponent = [](TPersistent& o, TComponent* c) {
        static_cast<TControl&>(o).SetPopupMenu(dynamic_cast<TPopupMenu*>(c));
    };
    p.ComponentClass = &TPopupMenu::StaticClassInfo();
    p.Stored = [](const TPersistent& o) { return static_cast<const TControl&>(o).PopupMenu() != nullptr; };
    return p;
}

const TClassInfo& TControl::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i{"TControl", &TComponent::StaticClassInfo(), {}, false, nullptr};
        i.Props.push_back(OrdProp<TControl, int>("Left", TTypeKind::Integer, &TControl::Left, &TControl::SetLeft));
        i.Props.push_back(OrdProp<TControl, int>("Top", TTypeKind::Integer, &TControl::Top, &TControl::SetTop));
        i.Props.push_back(OrdProp<TControl, int>("Width", TTypeKind::Integer, &TControl::Width, &TControl::SetWidth));
        i.Props.push_back(OrdProp<TControl, int>("Height", TTypeKind::Integer, &TControl::Height, &TControl::SetHeight));
        i.Props.push_back(WithDefault(
            OrdProp<TControl, TCursor>("Cursor", TTypeKind::Integer, &TControl::Cursor, &TControl::SetCursor), crDefault));
        i.Props.push_back(StrProp<TControl>("Hint", &TControl::Hint, &TControl::SetHint));
        i.Props.back().Stored = [](const TPersistent& o) { return !static_cast<const TControl&>(o).Hint().empty(); };
        return i;
    }();
    return info;
}

TControl::TControl(TComponent* owner) : TComponent(owner), FFont(std::make_unique<TFont>()) {}

TControl::~TControl() {
    Application().Forget(this);
    if (FParent != nullptr)
        FParent->RemoveControl(this);
}

void TControl::SetPopupMenu(TPopupMenu* m) {
    if (m == FPopupMenu)
        return;
    if (FPopupMenu != nullptr)
        FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = m;
    if (m != nullptr)
        m->FreeNotification(this);
}

void TControl::Notification(TComponent* c, TOperation operation) {
    TComponent::Notification(c, operation);
    if (operation == opRemove && c == FPopupMenu)
        FPopupMenu = nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    if (left == FLeft && top == FTop && width == FWidth && height == FHeight)
        return;
    bool moved = left != FLeft || top != FTop || width < FWidth || height < FHeight;
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    // Uncovered parts of the parent are painted again with the control.
    if (moved && FParent != nullptr)
        FParent->Invalidate();
    else
        Invalidate();
}

void TControl::SetEnabled(bool v) {
    if (v != FEnabled) {
        FEnabled = v;
        Invalidate();
    }
}

void TControl::SetVisible(bool v) {
    if (v != FVisible) {
        FVisible = v;
        if (FParent != nullptr)
            FParent->Invalidate();
    }
}

void TControl::SetShowHint(bool v) {
    FShowHint = v;
    FParentShowHint = false;
}

void TControl::SetParentShowHint(bool v) {
    FParentShowHint = v;
    if (v && FParent != nullptr)
        FShowHint = FParent->ShowHint();
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == FParent)
        return;
    if (parent == this)
        throw EInvalidOperation("A control cannot be its own parent");
    if (FParent != nullptr)
        FParent->RemoveControl(this);
    if (parent != nullptr)
        parent->InsertControl(this);
}

void TControl::SetParentComponent(TComponent* parent) {
    if (parent == nullptr) {
        SetParent(nullptr);
        return;
    }
    auto* window = dynamic_cast<TWinControl*>(parent);
    if (window == nullptr)
        throw EInvalidOperation("A " + parent->ClassName() + " cannot hold the control " +
                                (Name().empty() ? ClassName() : Name()));
    SetParent(window);
}

TForm* TControl::ParentForm() const {
    const TControl* c = this;
    while (c->FParent != nullptr)
        c = c->FParent;
    return const_cast<TForm*>(dynamic_cast<const TForm*>(c));
}

void TControl::Invalidate() { Application().QueuePaint(this); }

HDC TControl::GetDeviceContext() {
    HDC window = FParent != nullptr ? FParent->WindowDC() : nullptr;
    if (window == nullptr)
        throw EInvalidOperation("Control '" + Name() + "' has no parent window");
    return new TDisplayDC(window);
}

void TControl::ReleaseDeviceContext(HDC dc) { delete dc; }

// ---- TGraphicControl -------------------------------------------------------------------------
const TClassInfo& TGraphicControl::StaticClassInfo() {
    static const TClassInfo info{"TGraphicControl", &TControl::StaticClassInfo(), {}, false, nullptr};
    return info;
}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), FCanvas(std::make_unique<TCanvas>()) {}
TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::PaintTo(HDC dc, TPoint origin) {
    FCanvas->Lock();
    struct TRestore {
        TCanvas& Canvas;
        HDC Dc;
        TPoint Old;
        ~TRestore() {
            Dc->Origin = Old;
            Canvas.SetHandle(nullptr);
            Canvas.Unlock();
        }
    } restore{*FCanvas, dc, dc->Origin};
    dc->Origin = origin;
    FCanvas->SetHandle(dc);
    FCanvas->Font().Assign(Font());
    Paint();
}

// ---- TWinControl -----------------------------------------------------------------------------
const TClassInfo& TWinControl::StaticClassInfo() {
    static const TClassInfo info{"TWinControl", &TControl::StaticClassInfo(), {}, false, nullptr};
    return info;
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    for (TControl* c : FControls)
        c->SetParentField(nullptr);
    FControls.clear();
}

void TWinControl::InsertControl(TControl* c) {
    FControls.push_back(c);
    c->SetParentField(this);
    c->Invalidate();
}

void TWinControl::RemoveControl(TControl* c) {
    if (c->Parent() == this) {
        lists::EraseOne(FControls, c);
        c->SetParentField(nullptr);
        Invalidate();
    }
}

void TWinControl::SetColor(TColor c) {
    if (c != FColor) {
        FColor = c;
        Invalidate();
    }
}

void TWinControl::PaintTo(HDC dc, TPoint origin) {
    dc->FillRect(Rect(origin.X, origin.Y, origin.X + Width(), origin.Y + Height()), FColor);
    for (TControl* c : FControls)
        if (c->Visible())
            c->PaintTo(dc, TPoint{origin.X + c->Left(), origin.Y + c->Top()});
}

// ---- TForm -----------------------------------------------------------------------------------
const TClassInfo& TForm::StaticClassInfo() {
    static const TClassInfo info = [] {
        TClassInfo i{"TForm", &TWinControl::StaticClassInfo(), {}, false,
                     [](TComponent* owner) -> TComponent* { return new TForm(owner); }};
        i.Props.push_back(StrProp<TForm>("Caption", &TForm::Caption, &TForm::SetCaption));
        TPropInfo color;
        color.Name = "Color";
        color.Kind = TTypeKind::Color;
        color.GetOrd = [](const TPersistent& o) -> long long { return static_cast<const TForm&>(o).Color(); };
        color.SetOrd = [](TPersistent& o, long long v) { static_cast<TForm&>(o).SetColor(static_cast<TColor>(v)); };
        color.OrdToText = [](long long v) { return ColorToString(static_cast<TColor>(v)); };
        color.TextToOrd = [](std::string_view s) -> long long { return StringToColor(s); };
        color.Stored = [](const TPersistent& o) { return static_cast<const TForm&>(o).Color() != clBtnFace; };
        i.Props.push_back(color);
        return i;
    }();
    return info;
}

namespace {

// The host's own component classes are known to the form reader from the start; packages add
// theirs when they register.
const bool HostClassesRegistered = [] {
    RegisterClass(TForm::StaticClassInfo());
    RegisterClass(TPopupMenu::StaticClassInfo());
    return true;
}();

}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner), FSurface(std::make_unique<TBitmap>()) {
    SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
    Hide();
    // Owned controls are freed by the component destructor; they must not reach this surface.
    Application().Forget(this);
}

void TForm::SetCaption(const String& c) {
    FCaption = c;
    if (FWindow)
        FWindow->Window().SetTitle(FCaption.c_str());
}

void TForm::SetBounds(int left, int top, int width, int height) {
    const TRect before = BoundsRect();
    TControl::SetBounds(left, top, std::max(width, 0), std::max(height, 0));
    Invalidate();
    if (FWindow && !FFollowingWindow && !(BoundsRect() == before))
        FWindow->Window().SetBounds(Left(), Top(), Width(), Height());
}

TBitmap& TForm::Surface() {
    FSurface->SetSize(Width(), Height());
    return *FSurface;
}

HDC TForm::WindowDC() { return Surface().Canvas().Handle(); }

void TForm::PaintAll() {
    HDC dc = WindowDC();
    PaintTo(dc, TPoint{0, 0});
    SurfacePainted(ClientRect());
}

void TForm::PaintControl(TControl* c) {
    if (c == this) {
        PaintAll();
        return;
    }
    if (c->ParentForm() != this || !c->Visible())
        return;
    TPoint origin{0, 0};
    for (const TControl* p = c; p != this; p = p->Parent()) {
        origin.X += p->Left();
        origin.Y += p->Top();
    }
    c->PaintTo(WindowDC(), origin);
    SurfacePainted(Rect(origin.X, origin.Y, origin.X + c->Width(), origin.Y + c->Height()));
}

namespace {

// The pixels of the pictures of the visible controls within `parent`, at any depth.
std::int64_t ControlPicturePixels(const TWinControl& parent) {
    std::int64_t total = 0;
    for (int i = 0; i < parent.ControlCount(); ++i) {
        const TControl* c = parent.Controls(i);
        if (!c->Visible())
            continue;  // painting passes it by
        const TSize size = c->PictureSize();
        try {
            CheckPictureSize(size.Width, size.Height);
        } catch (const EOutOfResources& e) {
            throw EOutOfResources((c->Name().empty() ? c->ClassName() : c->Name()) + ": " + e.Message());
        }
        total += std::int64_t{size.Width} * size.Height;
        if (const auto* window = dynamic_cast<const TWinControl*>(c))
            total += ControlPicturePixels(*window);
    }
    return total;
}

}  // namespace

void TForm::CheckPictureSizes() const {
    CheckPictureSize(Width(), Height());
    // Each term is within the picture bound, so the sum of a form's controls stays far from
    // overflowing: 2^28 pixels each.
    const std::int64_t total = std::int64_t{Width()} * Height() + ControlPicturePixels(*this);
    if (total > MaxFormPicturePixels)
        throw EOutOfResources("Out of resources: the pictures of " + (Name().empty() ? ClassName() : Name()) +
                              " take " + std::to_string(total) +
                              " pixels in all (its surface and its controls' pictures), more than the " +
                              std::to_string(MaxFormPicturePixels) + " the host paints for one form");
}

// ---- Application -----------------------------------------------------------------------------
TApplication& Application() {
    static TApplication app;
    return app;
}

namespace {

// The lock of the paint queue: a control off screen (a batch of pictures made on worker threads)
// still queues itself when it changes, and forgets itself when it goes.
std::mutex& QueueLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void TApplication::QueuePaint(TControl* c) {
    std::lock_guard lock(QueueLock());
    if (FQueued.insert(c).second)
        FQueue.push_back(c);
}

void TApplication::Forget(TControl* c) {
    std::lock_guard lock(QueueLock());
    if (FQueued.erase(c) == 0)
        return;
    if (FQueued.empty()) {
        FQueue.clear();  // only entries of forgotten controls are left
    } else if (FQueue.size() > 2 * FQueued.size() + 64) {
        // Mostly forgotten entries: a program that makes and frees controls without painting
        // keeps the queue at the size of what is really waiting.
        std::unordered_set<TControl*> kept;
        std::erase_if(FQueue, [&](TControl* o) { return FQueued.count(o) == 0 || !kept.insert(o).second; });
    }
}

bool TApplication::PaintPending() const {
    std::lock_guard lock(QueueLock());
    return !FQueued.empty();
}

void TApplication::ProcessMessages() {
    display::HandleEvents(0);
    // Painting may queue again (a control that sizes itself while painting); that settles within
    // a few rounds, and the bound stops a control that never does.
    for (int round = 0; round < 16 && PaintPending(); ++round) {
        std::deque<TControl*> batch;
        {
            std::lock_guard lock(QueueLock());
            batch.swap(FQueue);
        }
        while (!batch.empty()) {
            TControl* c = batch.front();
            batch.pop_front();
            TForm* form = nullptr;
            {
                std::lock_guard lock(QueueLock());
                // An entry the set no longer holds is a control that was forgotten (and maybe freed).
                if (FQueued.erase(c) == 0)
                    continue;
                form = c->ParentForm();
                if (form != nullptr && c == form)  // the whole form covers its controls queued in the same round
                    batch.erase(std::remove_if(batch.begin(), batch.end(),
                                               [&](TControl* o) {
                                                   return FQueued.count(o) != 0 && o->ParentForm() == form &&
                                                          FQueued.erase(o) != 0;
                                               }),
                                batch.end());
            }
            if (form == nullptr)
                continue;
            try {
                form->PaintControl(c);  // without the lock: painting queues again
            } catch (...) {
                // A control whose painting failed (a picture it cannot make) is dropped from the
                // queue until it is invalidated again; the ones after it keep their turn.
                std::lock_guard lock(QueueLock());
                FQueue.insert(FQueue.begin(), batch.begin(), batch.end());
                throw;
            }
        }
    }
    display::Sync();
}

// ---- Screen ----------------------------------------------------------------------------------
TScreen& Screen() {
    static TScreen screen;
    return screen;
}

void TScreen::SetMetrics(int width, int height, int widthMM, int heightMM) {
    FWidth = width;
    FHeight = height;
    FWidthMM = widthMM;
    FHeightMM = heightMM;
    FPixelsPerInch = widthMM > 0 ? Round(static_cast<long double>(width) * 25.4L / widthMM) : 96;
    SetDefaultPixelsPerInch(FPixelsPerInch);
}

}  // namespace host
