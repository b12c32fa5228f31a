// Allocation failures while rendering, painting and saving: the error passes on from the setter
// (as EOutOfMemory or std::bad_alloc), no canvas stays locked, the control stays usable and
// renders correctly at the next assignment, and nothing leaks.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "Barcode.h"
#include "replaced_new.h"
#include "support.h"

using namespace barcode;
using namespace host;
using namespace testing_support;

// Under AddressSanitizer an allocation that cannot be had must return to its caller (and become
// std::bad_alloc) instead of ending the program: that is the fault under test here.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

int LockCount(const TBarcode& c) {
    auto& control = const_cast<TBarcode&>(c);
    return control.Canvas().LockCount() + const_cast<TBitmap&>(c.Bitmap()).Canvas().LockCount();
}

// What is wrong with a control that has just rendered: "" when nothing.
std::string Broken(const TBarcode& c) {
    std::string wrong;
    const String expected = c.Digits().empty() ? String() : Encode(c.BarcodeType(), c.Digits());
    if (c.BarStr() != expected)
        wrong += "the module string is not the encoding of the content; ";
    if (c.Bitmap().Width() != static_cast<int>(c.BarStr().size()) + (c.BarCaption() ? 28 : 0))
        wrong += "the picture's width does not follow the module string; ";
    if (c.Bitmap().Height() != std::max(c.Height(), 0))
        wrong += "the picture's height is not the control's; ";
    if (!c.BarCaption() && c.Bitmap().Height() > 0)
        for (int x = 0; x < c.Bitmap().Width(); ++x)
            if (c.Bitmap().Pixel(x, 0) != (c.BarStr()[static_cast<std::size_t>(x)] == 'B' ? ColorToRGB(c.BarColor())
                                                                                          : ColorToRGB(c.BackgroundColor()))) {
                wrong += "the picture does not show the modules; ";
                break;
            }
    if (LockCount(c) != 0)
        wrong += "a canvas stays locked; ";
    return wrong;
}

}  // namespace

TEST(MemoryFaults, AHugeHeightFailsInTheSetterAndTheControlRecovers) {
    // Over 2^47 bytes of pixels, past the picture bound: refused before anything is allocated.
    const String content(2000, 'A');
    for (bool caption : {false, true}) {
        TForm form(nullptr);
        form.SetBounds(0, 0, 200, 100);
        auto* c = new TBarcode(&form);
        c->SetParent(&form);
        c->SetBarCaption(caption);
        c->SetDigits(content);
        const int width = c->Bitmap().Width();
        const String modules = c->BarStr();
        ASSERT_EQ(Broken(*c), "");

        c->SetHeight(INT_MAX);  // a size change alone does not render
        EXPECT_EQ(c->Bitmap().Height(), 70);
        try {
            c->SetDigits(content + "B");
            ADD_FAILURE() << "rendering " << INT_MAX << " rows did not fail";
        } catch (const EOutOfResources& e) {
            EXPECT_NE(e.Message().find("Out of resources"), String::npos) << e.Message();
            EXPECT_NE(e.Message().find(" by 2147483647 pixels"), String::npos) << e.Message();
        }
        // The assignment went as far as the encoding; the picture is the last one that was made.
        EXPECT_EQ(c->Digits(), content + "B");
        EXPECT_EQ(c->BarStr(), Encode(btCode39, content + "B")) << "no caption margin stays in the module string";
        EXPECT_EQ(c->Bitmap().Width(), width);
        EXPECT_EQ(c->Bitmap().Height(), 70);
        EXPECT_EQ(LockCount(*c), 0);
        EXPECT_THROW(c->SetBarColor(clRed), EOutOfResources) << "every setter renders, and fails the same way";
        EXPECT_EQ(c->BarColor(), clRed);
        // Painting stretches the last picture; it neither fails nor keeps the lock.
        EXPECT_NO_THROW(Application().ProcessMessages());
        EXPECT_EQ(LockCount(*c), 0);

        c->SetHeight(40);
        c->SetDigits(content);
        EXPECT_EQ(c->BarStr(), modules);
        EXPECT_EQ(Broken(*c), "") << (caption ? "caption" : "no caption");
        TempDir dir;
        EXPECT_TRUE(c->SaveBarcode(dir / "after.bmp"));
    }
}

namespace {

// A scenario: `Prepare` sets a fresh control up (no fault is injected there), `Act` is the step
// whose allocations fail one after the other.
struct TScenario {
    const char* Name;
    std::function<void(TForm&, TBarcode&)> Prepare;
    std::function<void(TForm&, TBarcode&)> Act;
};

struct TOutcome {
    bool Failed = false;   // the step raised std::bad_alloc or EOutOfMemory
    std::string Other;     // any other error it raised
};

TOutcome Attempt(const TScenario& s, TForm& form, TBarcode& c, std::int64_t failAt, bool persistent) {
    TOutcome o;
    if (failAt > 0)
        tarvik_testing::ArmAllocationFault(failAt, persistent);
    try {
        s.Act(form, c);
    } catch (const std::bad_alloc&) {
        o.Failed = true;
    } catch (const EOutOfMemory&) {
        o.Failed = true;
    } catch (const std::exception& e) {
        tarvik_testing::DisarmAllocationFault();
        o.Other = e.what();
    }
    tarvik_testing::DisarmAllocationFault();
    return o;
}

const TScenario Scenarios[] = {
    {"content", [](TForm&, TBarcode&) {}, [](TForm&, TBarcode& c) { c.SetDigits("ABC-1234"); }},
    {"caption", [](TForm&, TBarcode& c) { c.SetDigits("ABC-1234"); }, [](TForm&, TBarcode& c) { c.SetBarCaption(true); }},
    {"EAN-13 with caption", [](TForm&, TBarcode& c) { c.SetBarCaption(true); c.SetDigits("590123412345"); },
     [](TForm&, TBarcode& c) { c.SetBarcodeType(btEAN13); }},
    {"caption in a system font",
     [](TForm&, TBarcode& c) {
         c.Font()->SetName("DejaVu Sans");
         c.Font()->SetSize(11);
     },
     [](TForm&, TBarcode& c) { c.SetBarCaption(true); }},
    {"font change under the caption", [](TForm&, TBarcode& c) { c.SetBarCaption(true); },
     [](TForm&, TBarcode& c) { c.Font()->SetHeight(-20); }},
    {"a new control", [](TForm&, TBarcode&) {},
     [](TForm& f, TBarcode&) {
         auto* another = new TBarcode(&f);  // the form frees it, also when it is left half made
         another->SetParent(&f);
     }},
    {"painting", [](TForm&, TBarcode& c) { c.SetDigits("12345678"); c.SetBarCaption(true); },
     [](TForm& f, TBarcode&) {
         f.Invalidate();
         Application().ProcessMessages();
     }},
};

}  // namespace

TEST(MemoryFaults, EveryAllocationOfAStepFailsInTurn) {
    std::string wrong;
    wrong.reserve(1 << 16);  // what goes wrong is noted without allocating in the measured part
    for (const TScenario& s : Scenarios) {
        for (bool persistent : {false, true}) {
            // One run without faults: it fills the caches (faces, modules, the paint queue) and
            // counts the allocations of the step.
            std::int64_t steps = 0;
            {
                TForm form(nullptr);
                auto* c = new TBarcode(&form);
                c->SetParent(&form);
                s.Prepare(form, *c);
                const std::int64_t before = tarvik_testing::AllocationCount();
                TOutcome o = Attempt(s, form, *c, 0, false);
                steps = tarvik_testing::AllocationCount() - before;
                ASSERT_FALSE(o.Failed || !o.Other.empty()) << s.Name << ": " << o.Other;
                ASSERT_EQ(Broken(*c), "") << s.Name;
                Application().ProcessMessages();
            }
            for (std::int64_t n = 1; n <= steps; ++n) {
                wrong.clear();
                const std::int64_t live = tarvik_testing::LiveBlocks();
                {
                    TForm form(nullptr);
                    auto* c = new TBarcode(&form);
                    c->SetParent(&form);
                    s.Prepare(form, *c);
                    String modulesBefore;
                    modulesBefore.reserve(4096);
                    modulesBefore = c->BarStr();
                    TOutcome o = Attempt(s, form, *c, n, persistent);
                    if (!o.Other.empty())
                        wrong += "an error other than out-of-memory passed on: " + o.Other + "; ";
                    if (LockCount(*c) != 0)
                        wrong += "a canvas stays locked after the error; ";
                    if (o.Failed) {
                        const String encoded = c->Digits().empty() ? String() : Encode(c->BarcodeType(), c->Digits());
                        if (c->BarStr() != modulesBefore && c->BarStr() != encoded)
                            wrong += "the module string is neither the old one nor the encoding of the content; ";
                        // The next assignment renders as if nothing had happened.
                        c->SetDigits(c->Digits());
                    }
                    wrong += Broken(*c);
                    Application().ProcessMessages();
                    if (LockCount(*c) != 0)
                        wrong += "a canvas stays locked after painting; ";
                }
                if (tarvik_testing::LiveBlocks() != live)
                    wrong += std::to_string(tarvik_testing::LiveBlocks() - live) + " blocks were lost; ";
                EXPECT_EQ(wrong, "") << s.Name << (persistent ? ": every allocation from the " : ": allocation ") << n
                                     << " of " << steps << " failing";
            }
        }
    }
}

TEST(MemoryFaults, SaveBarcodeTurnsAnAllocationFailureIntoFalse) {
    TempDir dir;
    const std::string file = dir / "barcode.bmp";
    TBarcode c(nullptr);
    c.SetDigits("ABC");
    const std::int64_t start = tarvik_testing::AllocationCount();
    ASSERT_TRUE(c.SaveBarcode(file));
    const std::int64_t steps = tarvik_testing::AllocationCount() - start;
    ASSERT_GT(steps, 0);
    const auto before = ReadFile(file);
    c.SetDigits("XYZ");  // as many allocations to save, other pixels
    for (std::int64_t n = 1; n <= steps; ++n) {
        bool result = true;
        tarvik_testing::ArmAllocationFault(n, true);
        try {
            result = c.SaveBarcode(file);
        } catch (...) {
            tarvik_testing::DisarmAllocationFault();
            ADD_FAILURE() << "SaveBarcode raised at allocation " << n;
        }
        tarvik_testing::DisarmAllocationFault();
        EXPECT_FALSE(result) << "allocation " << n;
        EXPECT_EQ(ReadFile(file), before) << "allocation " << n;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file stayed: " << entry.path();
    }
    EXPECT_TRUE(c.SaveBarcode(file));
    EXPECT_NE(ReadFile(file), before);
}
