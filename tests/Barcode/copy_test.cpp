// BarcodeCopy hands over the module bitmap as it is and changes nothing in the control.
#include <gtest/gtest.h>

#include "Barcode.h"
#include "host/clipbrd.h"

using namespace barcode;
using namespace host;

namespace {

class TRecordingClipboard : public TClipboard {
public:
    std::vector<std::uint8_t> Bytes;
    int Copies = 0;

protected:
    void SetPicture(const TBitmap& picture) override {
        picture.SaveToStream(Bytes);
        ++Copies;
    }
};

class TBusyClipboard : public TClipboard {
protected:
    void SetPicture(const TBitmap&) override { throw EClipboardException("Cannot open clipboard"); }
};

}  // namespace

TEST(BarcodeCopy, HandsOverTheModuleBitmapAndChangesNothing) {
    TRecordingClipboard clip;
    TClipboard* old = SetClipboard(&clip);
    TBarcode b(nullptr);
    b.SetBarCaption(true);
    b.SetHeight(40);  // a size change alone does not render: the copy is still 70 high
    const String modules = b.BarStr();
    std::vector<std::uint8_t> before;
    b.Bitmap().SaveToStream(before);
    b.BarcodeCopy();
    SetClipboard(old);
    EXPECT_EQ(clip.Copies, 1);
    EXPECT_EQ(clip.Bytes, before);
    EXPECT_EQ(b.Width(), 117);
    EXPECT_EQ(b.Height(), 40);
    EXPECT_EQ(b.BarStr(), modules);
    EXPECT_EQ(b.Bitmap().Width(), 117 + 28);
    EXPECT_EQ(b.Bitmap().Height(), 70);
}

TEST(BarcodeCopy, ClipboardErrorsPassOnUnchanged) {
    TBusyClipboard busy;
    TClipboard* old = SetClipboard(&busy);
    TBarcode b(nullptr);
    EXPECT_THROW(b.BarcodeCopy(), EClipboardException);
    SetClipboard(old);
}

TEST(SaveBarcode, WritesTheModuleBitmapWhateverTheName) {
    TBarcode b(nullptr);
    char tmpl[] = "/tmp/tarvik-save-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const String dir = tmpl;
    EXPECT_TRUE(b.SaveBarcode(dir + "/a.png"));  // a BMP file, whatever the extension says
    TBitmap back;
    back.LoadFromFile(dir + "/a.png");
    EXPECT_EQ(back.Width(), 117);
    EXPECT_EQ(back.Height(), 70);
    b.SetDigits("12");
    EXPECT_TRUE(b.SaveBarcode(dir + "/a.png"));  // replaces the file
    back.LoadFromFile(dir + "/a.png");
    EXPECT_EQ(back.Width(), 27);
    EXPECT_FALSE(b.SaveBarcode(""));
    EXPECT_FALSE(b.SaveBarcode(dir + "/missing/x.bmp"));
    EXPECT_EQ(b.BarStr().size(), 27u);
    std::remove((dir + "/a.png").c_str());
    ::rmdir(tmpl);
}
