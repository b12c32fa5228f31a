// What one TBarcode holds, and that assigning contents to it again and again holds no more: the
// heap is counted through operator new (bench/alloc_count.cpp), the process through its resident
// size.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Barcode.h"
#include "replaced_new.h"

using namespace barcode;
using tarvik_testing::LiveHeapBytes;

namespace {

// Resident pages of this process, in bytes.
long long ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return -1;
    long long size = 0, resident = 0;
    const int read = std::fscanf(f, "%lld %lld", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * 4096 : -1;
}

struct TCase {
    const char* Name;
    TBarcodeType Type;
    bool Caption;
    std::string Alphabet;
    std::size_t Length;
};

// Contents of a case, different from one another; Code 39 also longer than a string keeps
// without allocating.
std::vector<host::String> Contents(const TCase& c) {
    std::vector<host::String> contents;
    std::uint32_t state = 1;
    for (int i = 0; i < 256; ++i) {
        host::String s;
        for (std::size_t k = 0; k < c.Length; ++k) {
            state = state * 1664525u + 1013904223u;
            s += c.Alphabet[(state >> 16) % c.Alphabet.size()];
        }
        contents.push_back(s);
    }
    return contents;
}

const std::string Digits = "0123456789";
const TCase Cases[] = {
    {"ean13", btEAN13, false, Digits, 12},
    {"ean13 with caption", btEAN13, true, Digits, 12},
    {"ean8 with caption", btEAN8, true, Digits, 7},
    {"itf", btInterleaved2of5, false, Digits, 12},
    {"code39 of 24 with caption", btCode39, true, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.$/+%abc", 24},
};

struct TWarm {
    std::unique_ptr<TBarcode> Control;
    std::vector<host::String> Contents;
};

TWarm Warm(const TCase& c) {
    TWarm w{std::make_unique<TBarcode>(nullptr), Contents(c)};
    w.Control->SetDigits(w.Contents[0]);
    w.Control->SetBarcodeType(c.Type);
    w.Control->SetBarCaption(c.Caption);
    for (const host::String& content : w.Contents)
        w.Control->SetDigits(content);
    return w;
}

}  // namespace

TEST(Memory, AMillionAssignmentsDoNotGrowTheProcess) {
    std::vector<TWarm> controls;
    for (const TCase& c : Cases)
        controls.push_back(Warm(c));
    const long long heapBefore = LiveHeapBytes(), residentBefore = ResidentBytes();
    ASSERT_GT(residentBefore, 0);
    constexpr int Assignments = 1'000'000;
    for (int i = 0; i < Assignments; ++i) {
        TWarm& w = controls[static_cast<std::size_t>(i) % controls.size()];
        w.Control->SetDigits(w.Contents[static_cast<std::size_t>(i / 5) % w.Contents.size()]);
    }
    for (std::size_t k = 0; k < controls.size(); ++k)
        EXPECT_EQ(controls[k].Control->BarcodeType(), Cases[k].Type) << Cases[k].Name;
    // Every byte taken from the heap during the run was given back.
    EXPECT_EQ(LiveHeapBytes(), heapBefore);
    // Pages may come and go with the allocator's bookkeeping, but not a byte per assignment.
    EXPECT_LT(ResidentBytes() - residentBefore, 256 * 1024);
}

TEST(Memory, AControlHoldsItsBitmapAndLittleElse) {
    // The shared state (the face and its glyphs, the paint queue) is made by a first control.
    const TWarm first = Warm(Cases[1]);
    const long long before = LiveHeapBytes();
    const TWarm second = Warm(Cases[1]);
    const long long held = LiveHeapBytes() - before;
    long long contents = 0;
    for (const host::String& s : second.Contents)
        contents += static_cast<long long>(s.capacity() > 15 ? s.capacity() + 1 : 0);
    const host::TBitmap& bitmap = second.Control->Bitmap();
    const long long pixels = static_cast<long long>(bitmap.Stride()) * bitmap.Height();
    // The vector of contents and the control itself.
    const long long bookkeeping = static_cast<long long>(second.Contents.capacity() * sizeof(host::String)) +
                                  static_cast<long long>(sizeof(TBarcode));
    EXPECT_GE(held, pixels);
    EXPECT_LT(held - pixels - contents - bookkeeping, 4096) << "held " << held << " bytes, of which " << pixels
                                                              << " are pixels";
}
