// Forms on a real X display (a private Xvfb): what the screen shows, read back with xwd and a
// scanner; a property change and a resize; closing; the programs' show commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Barcode.h"
#include "host/controls.h"
#include "host/streaming.h"
#include "support.h"
#include "xclient.h"
#include "xvfb.h"

using namespace barcode;
using namespace host;
using namespace testing_support;

namespace {

constexpr int ScreenW = 800, ScreenH = 600, ScreenDpi = 120;

// Runs ProcessMessages until `done` holds or five seconds have passed.
template <class F>
bool PumpUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        Application().ProcessMessages();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The screenshot's pixels of `r` against a picture drawn there; the count of differing pixels.
int Differences(const TBitmap& shot, const TRect& r, const TBitmap& expected) {
    int n = 0;
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x)
            n += shot.Pixel(r.Left + x, r.Top + y) != expected.Pixel(x, y);
    return n;
}

// What a scanner reads in the area `r` of a screenshot, given a white quiet zone.
std::string ScanArea(const std::string& shot, const TRect& r, const TempDir& dir) {
    const std::string png = dir / "area.png";
    const std::string crop = std::to_string(r.Width()) + "x" + std::to_string(r.Height()) + "+" +
                             std::to_string(r.Left) + "+" + std::to_string(r.Top);
    if (Run("convert " + Quote(shot) + " -crop " + crop + " +repage -bordercolor white -border 16 -scale 300% " +
            Quote(png)).Status != 0)
        return "";
    return Zbar(png);
}

class OnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FServer.Ok()) << "Xvfb did not start";
        setenv("DISPLAY", FServer.Display().c_str(), 1);
    }
    Xvfb FServer{ScreenW, ScreenH, ScreenDpi};
    TempDir FDir;
};

// A program shown on the display: started in the background, waited for at the end.
struct TBackground {
    pid_t Pid = -1;
    explicit TBackground(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&Pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
            Pid = -1;
    }
    // The exit status once it ended within `seconds`, else -1 (and it is stopped).
    int Wait(int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (Pid > 0 && std::chrono::steady_clock::now() < end) {
            int status;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    ~TBackground() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
};

// Takes screenshots until the scanner reads `expected` in the area (the program may still be
// starting); the last reading.
std::string ScanUntil(const Xvfb& server, const TRect& area, const std::string& expected, const TempDir& dir) {
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (server.Screenshot(dir / "shot.bmp")) {
            seen = ScanArea(dir / "shot.bmp", area, dir);
            if (seen.find(expected) != std::string::npos)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen;
}

}  // namespace

TEST_F(OnScreen, AShownFormShowsItsBarcodeAtTheControlsPlace) {
    TForm form(nullptr);
    form.SetCaption("Shown form");
    form.SetBounds(0, 0, 360, 200);
    auto* b = new TBarcode(&form);
    b->SetParent(&form);
    b->SetBounds(40, 30, 117, 70);
    b->SetDigits("0123456789");
    form.Show();
    EXPECT_TRUE(form.Showing());
    EXPECT_NE(form.WindowId(), 0u);
    // The display's metrics reach Screen.
    EXPECT_EQ(host::Screen().Width(), ScreenW);
    EXPECT_EQ(host::Screen().Height(), ScreenH);
    EXPECT_EQ(host::Screen().PixelsPerInch(), ScreenDpi);
    Application().ProcessMessages();

    const std::string shot = FDir / "shot.bmp";
    ASSERT_TRUE(FServer.Screenshot(shot));
    TBitmap screen;
    screen.LoadFromFile(shot);
    ASSERT_EQ(screen.Width(), ScreenW);
    const TRect place = b->BoundsRect();
    EXPECT_EQ(place.Width(), b->Bitmap().Width());  // AutoWidth: one module, one pixel
    EXPECT_EQ(Differences(screen, place, b->Bitmap()), 0);
    // Around it, the form's colour.
    const TColor face = ColorToRGB(clBtnFace);
    for (TPoint p : {TPoint{place.Left - 1, place.Top}, TPoint{place.Right, place.Top}, TPoint{place.Left, place.Top - 1},
                     TPoint{place.Left, place.Bottom}, TPoint{359, 199}, TPoint{0, 0}})
        EXPECT_EQ(screen.Pixel(p.X, p.Y), face) << p.X << "," << p.Y;
    EXPECT_EQ(ScanArea(shot, place, FDir), "I2/5:0123456789");
}

TEST_F(OnScreen, APropertyChangeAndAResizeShowTheNewPicture) {
    TForm form(nullptr);
    form.SetCaption("Changing form");
    form.SetBounds(0, 0, 300, 160);
    auto* b = new TBarcode(&form);
    b->SetParent(&form);
    b->SetBounds(20, 20, 117, 70);
    form.Show();
    Application().ProcessMessages();

    // EAN-13 under AutoWidth and RescaleEAN: 95 wide, 0.7 times that high, the 70 rows of the
    // picture scaled to 66.
    b->SetDigits("590123412345");
    b->SetBarcodeType(btEAN13);
    Application().ProcessMessages();
    EXPECT_EQ(b->Width(), 95);
    EXPECT_EQ(b->Height(), 66);
    TBitmap expected;
    expected.SetSize(95, 66);
    expected.Canvas().StretchDraw(Rect(0, 0, 95, 66), const_cast<TBitmap*>(&b->Bitmap()));

    // The user makes the window larger.
    ASSERT_TRUE(ResizeWindow(FServer.Display(), form.WindowId(), 420, 260));
    ASSERT_TRUE(PumpUntil([&] { return form.Width() == 420 && form.Height() == 260; }));
    Application().ProcessMessages();
    EXPECT_EQ(form.Surface().Width(), 420);

    const std::string shot = FDir / "shot.bmp";
    ASSERT_TRUE(FServer.Screenshot(shot));
    TBitmap screen;
    screen.LoadFromFile(shot);
    EXPECT_EQ(Differences(screen, b->BoundsRect(), expected), 0);
    const TColor face = ColorToRGB(clBtnFace);
    // Where the old, wider and taller picture was, and in the area the resize uncovered.
    for (TPoint p : {TPoint{20 + 100, 25}, TPoint{25, 20 + 68}, TPoint{419, 259}, TPoint{350, 30}, TPoint{30, 200}})
        EXPECT_EQ(screen.Pixel(p.X, p.Y), face) << p.X << "," << p.Y;
    EXPECT_EQ(ScanArea(shot, b->BoundsRect(), FDir), "EAN-13:5901234123457");
}

TEST_F(OnScreen, ClosingTheWindowEndsTheLoop) {
    TForm form(nullptr);
    form.SetCaption("Closing form");
    bool closed = false;
    form.OnClose = [&](TObject*) { closed = true; };
    form.Show();
    // Without a close, the loop runs out of time.
    EXPECT_FALSE(Application().Run(std::chrono::milliseconds(200)));
    const unsigned long id = form.WindowId();
    EXPECT_EQ(FindWindowNamed(FServer.Display(), "Closing form"), id);
    ASSERT_TRUE(CloseWindow(FServer.Display(), id));
    EXPECT_TRUE(Application().Run(std::chrono::seconds(10)));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(form.Showing());
    EXPECT_EQ(FindWindowNamed(FServer.Display(), "Closing form"), 0u);
}

TEST_F(OnScreen, TarvikShowShowsTheControlUntilTheTimeIsUp) {
    TBackground show({BinDir() + "/tarvik", "show", "--seconds", "4", "--type", "ean8", "1234567"});
    ASSERT_GT(show.Pid, 0);
    EXPECT_EQ(ScanUntil(FServer, Rect(0, 0, 200, 200), "EAN-8:12345670", FDir), "EAN-8:12345670");
    EXPECT_EQ(show.Wait(15), 0);
}

TEST_F(OnScreen, TarvikShowEndsWhenTheWindowIsClosed) {
    TBackground show({BinDir() + "/tarvik", "show", "--seconds", "120", "--caption", "--type", "ean13", "590123412345"});
    ASSERT_GT(show.Pid, 0);
    EXPECT_EQ(ScanUntil(FServer, Rect(0, 0, 250, 200), "EAN-13:5901234123457", FDir), "EAN-13:5901234123457");
    const unsigned long w = FindWindowNamed(FServer.Display(), "tarvik show");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(CloseWindow(FServer.Display(), w));
    EXPECT_EQ(show.Wait(10), 0);
}

TEST_F(OnScreen, TheDesignerShowsAStoredForm) {
    const std::string form = FDir / "form.dfm";
    WriteFile(form,
              "object Form1: TForm\n"
              "  Width = 400\n"
              "  Height = 200\n"
              "  Caption = 'Stored form'\n"
              "  Color = clWhite\n"
              "  object Barcode1: TBarcode\n"
              "    Left = 220\n"
              "    Top = 40\n"
              "    BarcodeType = btEAN8\n"
              "    Digits = '9638507'\n"
              "  end\n"
              "end\n");
    TBackground show({BinDir() + "/tarvik-designer", "show", form, "--seconds", "4"});
    ASSERT_GT(show.Pid, 0);
    // The EAN-8 control at its stored place: 67 wide, 54 high.
    EXPECT_EQ(ScanUntil(FServer, Rect(220, 40, 287, 94), "EAN-8:96385074", FDir), "EAN-8:96385074");
    EXPECT_EQ(show.Wait(15), 0);
}
