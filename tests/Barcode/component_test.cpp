// The published component: defaults, fixed labels, the font handler and registration.
#include <gtest/gtest.h>

#include "Barcode.h"
#include "host/packages.h"
#include "host/streaming.h"

using namespace barcode;
using namespace host;

namespace {

// Paints nothing yet: forgets what construction queued.
void DrainPaintQueue() {
    while (Application().PaintPending())
        Application().ProcessMessages();
}

}  // namespace

TEST(Component, Defaults) {
    TBarcode b(nullptr);
    EXPECT_EQ(b.Digits(), "000000000000");
    EXPECT_EQ(b.BarcodeType(), btInterleaved2of5);
    EXPECT_FALSE(b.BarCaption());
    EXPECT_TRUE(b.RescaleEAN());
#if TARVIK_VCL >= 5
    EXPECT_TRUE(b.AutoWidth());
#else
    EXPECT_FALSE(b.AutoWidth());
#endif
    EXPECT_EQ(b.BarColor(), 0x000000);
    EXPECT_EQ(b.BackgroundColor(), 0xFFFFFF);
    EXPECT_EQ(b.Width(), 117);
    EXPECT_EQ(b.Height(), 70);
    EXPECT_EQ(b.Font()->Height(), 0);
    EXPECT_EQ(b.BarStr().size(), 117u);
    EXPECT_EQ(b.Bitmap().Width(), 117);
    EXPECT_EQ(b.Bitmap().Height(), 70);
    EXPECT_TRUE(b.ControlStyle() & csReplicatable);
    EXPECT_EQ(b.Version(), VersionLabel);
    EXPECT_NE(String(VersionLabel).find("1.1"), String::npos);
#if TARVIK_VCL >= 5
    EXPECT_EQ(b.Author()->Email().find(';'), String::npos);
#else
    EXPECT_NE(b.Author()->Email().find("; "), String::npos) << "two addresses";
#endif
}

TEST(Component, FixedLabelsDiscardWrites) {
    TBarcode b(nullptr);
    const String name = b.Author()->Name(), phone = b.Author()->Phone(), email = b.Author()->Email();
    EXPECT_FALSE(name.empty() || phone.empty() || email.empty());
    SetPropText(b, *ResolvePropPath(b, "Version").Prop, "'2.0'");
    for (const char* p : {"Author.Name", "Author.Phone", "Author.Email"}) {
        TPropPath path = ResolvePropPath(b, p);
        SetPropText(*path.Object, *path.Prop, "'someone else'");
    }
    EXPECT_EQ(b.Version(), VersionLabel);
    EXPECT_EQ(b.Author()->Name(), name);
    EXPECT_EQ(b.Author()->Phone(), phone);
    EXPECT_EQ(b.Author()->Email(), email);
}

TEST(Component, FontChangeRendersOnlyWithTheCaption) {
    TBarcode b(nullptr);
    DrainPaintQueue();
    std::vector<std::uint8_t> before, after;
    b.Bitmap().SaveToStream(before);
    b.Font()->SetHeight(-30);
    EXPECT_FALSE(Application().PaintPending()) << "no caption: no repaint";
    b.Bitmap().SaveToStream(after);
    EXPECT_EQ(before, after);

    b.SetBarCaption(true);
    DrainPaintQueue();
    b.Bitmap().SaveToStream(before);
    b.Font()->SetHeight(-11);
    EXPECT_TRUE(Application().PaintPending());
    b.Bitmap().SaveToStream(after);
    EXPECT_NE(before, after) << "the caption is drawn in the new size";
    DrainPaintQueue();
}

TEST(Component, PublishedOrder) {
    const char* expected[] = {"Name",       "Tag",        "Left",        "Top",         "Width",      "Height",
                              "Cursor",     "Hint",       "Font",        "Enabled",     "ParentShowHint",
                              "PopupMenu",  "ShowHint",   "Visible",     "OnClick",     "OnDblClick", "OnDragDrop",
                              "OnDragOver", "OnEndDrag",  "OnMouseDown", "OnMouseMove", "OnMouseUp",  "OnStartDrag",
                              "AutoWidth",  "BarColor",   "BackgroundColor", "BarcodeType", "Digits", "Version",
                              "Author",     "BarCaption", "RescaleEAN"
#if TARVIK_HAS_LABEL_SYMBOLOGIES
                              , "AddOn", "ErrorCorrection", "MatrixShape"
#endif
    };
    auto props = PublishedProperties(TBarcode::StaticClassInfo());
    ASSERT_EQ(props.size(), std::size(expected));
    for (std::size_t i = 0; i < props.size(); ++i)
        EXPECT_STREQ(props[i]->Name, expected[i]) << i;
}

TEST(Component, StoredFormListsTheOwnPropertiesInOrder) {
    TBarcode b(nullptr);
    b.SetName("Barcode1");
    const String text = WriteComponentText(b);
    std::size_t at = 0;
    for (const char* p : {"AutoWidth = ", "BarColor = clBlack", "BackgroundColor = clWhite",
                          "BarcodeType = btInterleaved2of5", "Digits = '000000000000'", "Version = '",
                          "Author.Name = '", "Author.Phone = '", "Author.Email = '", "BarCaption = False",
                          "RescaleEAN = True"}) {
        std::size_t found = text.find(p, at);
        EXPECT_NE(found, String::npos) << p << "\n" << text;
        if (found != String::npos)
            at = found;
    }
    EXPECT_EQ(text.find("OnClick"), String::npos) << "events without handlers are not stored";
}

TEST(Component, RegisterPutsExactlyTheControlOnBarcodes) {
    ClearPalette();
    Register();
    const auto& pages = PalettePages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Name, "Barcodes");
    ASSERT_EQ(pages[0].Classes.size(), 1u);
    EXPECT_STREQ(pages[0].Classes[0]->ClassName, "TBarcode");
    EXPECT_EQ(GetClass("TBarcode"), &TBarcode::StaticClassInfo());
    TComponent* made = pages[0].Classes[0]->Create(nullptr);
    EXPECT_NE(dynamic_cast<TBarcode*>(made), nullptr);
    delete made;
    ClearPalette();
}

TEST(Component, OwnerFreesTheControl) {
    auto* owner = new TComponent(nullptr);
    auto* b = new TBarcode(owner);
    b->SetName("Barcode1");
    EXPECT_EQ(owner->FindComponent("Barcode1"), b);
    delete owner;  // frees the control, its bitmap and its author object (checked by the sanitizer build)
}
