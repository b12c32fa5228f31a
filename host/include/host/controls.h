// Controls, forms, the application's paint queue and the screen.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>

#include "host/graphics.h"

namespace host {

class TWinControl;
class TForm;
class TFormWindow;

// There is no display to show a form on (DISPLAY unset or unreachable), or it refused the window.
TARVIK_EXCEPTION(EDisplayError, Exception);

// Control style bits.
enum TControlStyleFlag : std::uint32_t {
    csAcceptsControls = 0x0001,
    csCaptureMouse = 0x0002,
    csOpaque = 0x0040,
    csReplicatable = 0x0800,
};
#if TARVIK_VCL >= 5
using TControlStyle = std::uint32_t;
#else
using TControlStyle = std::uint16_t;  // the older host's 16-bit style set
#endif

using TCursor = std::int16_t;
constexpr TCursor crDefault = 0;

enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };
using TShiftState = std::uint16_t;
using TMouseEvent = std::function<void(TObject*, TMouseButton, TShiftState, int, int)>;
using TMouseMoveEvent = std::function<void(TObject*, TShiftState, int, int)>;
using TDragDropEvent = std::function<void(TObject*, TObject*, int, int)>;
using TDragOverEvent = std::function<void(TObject*, TObject*, int, int, int, bool&)>;
using TEndDragEvent = std::function<void(TObject*, TObject*, int, int)>;
using TStartDragEvent = std::function<void(TObject*, TObject*&)>;

class TARVIK_API TPopupMenu : public TComponent {
public:
    using TComponent::TComponent;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TARVIK_API TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
    // Moves the control; a change repaints it, equal bounds change nothing.
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }
    TRect ClientRect() const { return Rect(0, 0, FWidth, FHeight); }

    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor c) { FCursor = c; }
    const String& Hint() const { return FHint; }
    void SetHint(const String& h) { FHint = h; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool v);
    bool Visible() const { return FVisible; }
    void SetVisible(bool v);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v);
    bool ParentShowHint() const { return FParentShowHint; }
    void SetParentShowHint(bool v);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    // The control forgets the menu when the menu is destroyed.
    void SetPopupMenu(TPopupMenu* m);
    TFont* Font() const { return FFont.get(); }
    void SetFont(TFont* f) { FFont->Assign(f); }

    TControlStyle ControlStyle() const { return FControlStyle; }
    void SetControlStyle(TControlStyle s) { FControlStyle = s; }

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* parent);
    // The form reader's placing: a control read inside a window control's block gets it as its
    // parent; EInvalidOperation for any other enclosing component.
    void SetParentComponent(TComponent* parent) override;
    // The form that holds the control, or null.
    TForm* ParentForm() const;

    // Asks the host to repaint the control: it is queued and painted by ProcessMessages.
    virtual void Invalidate();
    // A device context of the display the control is shown on, through its parent window;
    // EInvalidOperation when it has none. Release it with ReleaseDeviceContext.
    HDC GetDeviceContext();
    void ReleaseDeviceContext(HDC dc);

    // Paints the control now onto `dc`, with the control's top-left at `origin` on it.
    virtual void PaintTo(HDC dc, TPoint origin) = 0;
    // The picture the control paints from, when it keeps one of its own (a barcode's module
    // bitmap): its size as painting will hold it, made already or still to be made (a control read
    // from a form makes its picture when it is first painted). 0 x 0 for a control that keeps
    // none. TForm::CheckPictureSizes adds these up before a form is painted.
    virtual TSize PictureSize() const { return {}; }
    // Set by the parent's InsertControl and RemoveControl.
    void SetParentField(TWinControl* parent) { FParent = parent; }

    TNotifyEvent OnClick, OnDblClick;
    TDragDropEvent OnDragDrop;
    TDragOverEvent OnDragOver;
    TEndDragEvent OnEndDrag;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TStartDragEvent OnStartDrag;

protected:
    void Notification(TComponent* c, TOperation operation) override;

private:
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    TCursor FCursor = crDefault;
    String FHint;
    bool FEnabled = true, FVisible = true, FShowHint = false, FParentShowHint = true;
    TPopupMenu* FPopupMenu = nullptr;
    std::unique_ptr<TFont> FFont;
    TControlStyle FControlStyle = 0;
    TWinControl* FParent = nullptr;
};

// The PopupMenu property of a control, for the table of a class that publishes it: stored when a
// menu is set, read back through the form's component references.
TARVIK_API TPropInfo PopupMenuProp();

// A control without a window of its own: it paints on its parent's surface through Canvas.
class TARVIK_API TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    TCanvas& Canvas() { return *FCanvas; }
    void PaintTo(HDC dc, TPoint origin) override;

protected:
    virtual void Paint() {}

private:
    std::unique_ptr<TCanvas> FCanvas;
};

class TARVIK_API TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int i) const { return FControls.at(static_cast<std::size_t>(i)); }
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);

    TColor Color() const { return FColor; }
    void SetColor(TColor c);

    // Paints the background and then every visible child, in order.
    void PaintTo(HDC dc, TPoint origin) override;
    // The device context this window draws on, or null when it has none.
    virtual HDC WindowDC() { return Parent() ? Parent()->WindowDC() : nullptr; }

private:
    std::deque<TControl*> FControls;  // removal from either end in constant time
    TColor FColor = clBtnFace;
};

// A top-level form. It always has a surface of its own (a headless one by default); Show puts it
// in a window on the X display, where exposing or resizing the window paints the form again.
class TARVIK_API TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;
    static const TClassInfo& StaticClassInfo();
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    const String& Caption() const { return FCaption; }
    void SetCaption(const String& c);
    void SetBounds(int left, int top, int width, int height) override;
    // The surface's device context; sizes the surface first (see Surface).
    HDC WindowDC() override;
    // The form's pixels as last painted. The surface takes the form's size when it is asked for
    // (painting asks for it), not when the size is assigned: a form read from a file costs no
    // pixels until it is painted, and a size past the host's picture bound raises
    // EOutOfResources here, before anything is allocated.
    TBitmap& Surface();

    // Paints the whole form onto its surface now.
    void PaintAll();
    // Paints one control (or the form itself) onto the surface and presents the area.
    void PaintControl(TControl* c);
    // What painting the whole form holds at once, checked before anything of it is made: the
    // surface (the form's size) and the picture of every visible control on it (PictureSize),
    // each within the host's picture bound and all of them within MaxFormPicturePixels.
    // EOutOfResources otherwise, with the sizes and the control's name. A form of many pictures
    // near the bound is read as numbers and refused here, not allocated on the way.
    void CheckPictureSizes() const;

    // Called after the surface was painted within `r`: a shown form puts that area into its
    // window. An override that draws more should call this one.
    virtual void SurfacePainted(const TRect& r);

    // Shows the form in a window of the X display that DISPLAY names, at its bounds and with its
    // caption as the title, and paints it. The display is opened when the first form is shown
    // (Screen then reports its metrics) and closed again when no form is shown any more.
    // EDisplayError when there is no display, EOutOfResources when the form is larger than the
    // host's picture bound (no window is made then). Showing a shown form does nothing.
    void Show();
    // Takes the window off the display; the form and its surface stay.
    void Hide();
    // Hides the form as the window's close button does, after OnClose.
    void Close();
    bool Showing() const { return FWindow != nullptr; }
    // The X window of a shown form, else 0.
    unsigned long WindowId() const;
    // The user resized the window: the form takes the size without resizing the window again.
    void WindowResized(int width, int height);

    TNotifyEvent OnClose;

private:
    String FCaption;
    std::unique_ptr<TBitmap> FSurface;
    std::unique_ptr<TFormWindow> FWindow;
    bool FFollowingWindow = false;
};

// The application: the queue of controls waiting to be painted and the loop of the display's
// events. Controls may be made, changed and destroyed on several threads at once (each control
// on one thread): the queue takes a lock. Painting and the event loop stay on one thread.
class TARVIK_API TApplication {
public:
    void QueuePaint(TControl* c);
    void Forget(TControl* c);
    // Handles the events that the display has delivered (without waiting for more), then paints
    // every queued control, including the ones that painting queues again, until the queue is
    // empty (a bounded number of rounds); what was painted on shown forms has reached the display
    // when it returns.
    void ProcessMessages();
    bool PaintPending() const;

    // The event loop: handles the display's events and paints until no form is shown any more
    // (every window was closed), Terminate was called, or `limit` has passed. True when it ended
    // because of the forms or Terminate, false when the time ran out.
    bool Run(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // Ends Run at its next turn.
    void Terminate() { FTerminated = true; }

private:
    // The queue in order, and which controls are in it: a control is queued once, and Forget
    // takes it out of the set alone (the queue skips what the set no longer holds), so a form
    // of many controls is queued and freed without searching the queue.
    std::deque<TControl*> FQueue;
    std::unordered_set<TControl*> FQueued;
    bool FTerminated = false;
};
TARVIK_API TApplication& Application();

// The screen: its resolution and size, from the display when there is one, else a fixed
// 96 dpi screen of 1024 by 768 pixels.
class TARVIK_API TScreen {
public:
    int PixelsPerInch() const { return FPixelsPerInch; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int WidthMM() const { return FWidthMM; }
    int HeightMM() const { return FHeightMM; }
    void SetMetrics(int width, int height, int widthMM, int heightMM);

private:
    int FWidth = 1024, FHeight = 768, FWidthMM = 271, FHeightMM = 203, FPixelsPerInch = 96;
};
TARVIK_API TScreen& Screen();

}  // namespace host
