// Form files: forms of barcodes saved and read back, the stored properties, damaged files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "Barcode.h"
#include "host/clipbrd.h"
#include "host/controls.h"
#include "host/print/print_support.h"
#include "host/packages.h"
#include "host/streaming.h"

using namespace barcode;
using namespace host;

namespace {

// A control that shows how the reader drives it: what its setter saw and when Loaded came.
int gProbesAlive = 0;
std::vector<String> gProbeLog;

class TProbe : public TGraphicControl {
public:
    explicit TProbe(TComponent* owner) : TGraphicControl(owner) { ++gProbesAlive; }
    ~TProbe() override { --gProbesAlive; }
    static const TClassInfo& StaticClassInfo() {
        static const TClassInfo info = [] {
            TClassInfo i{"TProbe", &TGraphicControl::StaticClassInfo(), {}, false,
                         [](TComponent* owner) -> TComponent* { return new TProbe(owner); }};
            i.Props.push_back(OrdProp<TProbe, int>("Mark", TTypeKind::Integer, &TProbe::Mark, &TProbe::SetMark));
            i.Props.push_back(PopupMenuProp());
            return i;
        }();
        return info;
    }
    const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
    int Mark() const { return FMark; }
    void SetMark(int v) {
        FMark = v;
        gProbeLog.push_back(Name() + ".Mark=" + std::to_string(v) + ((ComponentState() & csLoading) ? " loading" : ""));
    }
    void Loaded() override {
        TGraphicControl::Loaded();
        // How many components the form holds when this one hears that loading is over.
        gProbeLog.push_back(Name() + ".Loaded with " + std::to_string(Owner() ? Owner()->ComponentCount() : 0));
    }

private:
    int FMark = 0;
};

class FormFile : public ::testing::Test {
protected:
    void SetUp() override {
        Register();
        RegisterClass(TProbe::StaticClassInfo());
        gProbeLog.clear();
    }
    void TearDown() override {
        UnRegisterClass(TProbe::StaticClassInfo());
        ClearPalette();
    }
};

void Settle() {
    for (int i = 0; i < 8 && Application().PaintPending(); ++i)
        Application().ProcessMessages();
}

struct Case {
    TBarcodeType Type;
    const char* Digits;
    bool Caption, AutoWidth, Rescale;
    TColor Bar, Background;
    int Left, Top, Width, Height;
    int FontHeight;
};

const Case Cases[] = {
    {btInterleaved2of5, "0123456789", false, true, true, clBlack, clWhite, 8, 8, 117, 70, 0},
    {btInterleaved2of5, "12345", true, false, false, clNavy, clYellow, 8, 90, 200, 60, 0},
    {btCode39, "TARVIK-39", true, true, true, clBlack, clWhite, 140, 8, 10, 80, -11},
    {btCode39, "hello world", false, false, true, clMaroon, clSilver, 140, 100, 150, 50, 0},
    {btEAN13, "590123412345", true, true, true, clBlack, clWhite, 300, 8, 10, 70, 0},
    {btEAN13, "400638133393", false, true, false, clGreen, clWhite, 300, 100, 10, 44, 0},
#if TARVIK_HAS_EAN8
    {btEAN8, "1234567", false, true, true, clBlack, clWhite, 440, 8, 10, 70, 0},
    {btEAN8, "9638507", true, false, false, clPurple, clAqua, 440, 100, 120, 90, 0},
#endif
};

// Every stored value of an object, nested ones included, as text.
void CollectProps(TPersistent& obj, const String& prefix, std::vector<String>& out) {
    for (const TPropInfo* p : PublishedProperties(obj.ClassInfo())) {
        if (p->Kind == TTypeKind::Method)
            continue;
        if (p->Kind == TTypeKind::Class) {
            if (TPersistent* nested = p->GetObject(obj))
                CollectProps(*nested, prefix + p->Name + ".", out);
            continue;
        }
        out.push_back(prefix + p->Name + " = " + GetPropText(obj, *p));
    }
}

std::unique_ptr<TForm> MakeForm() {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetName("Form1");
    form->SetCaption("It's #1\tof \x01 forms");
    form->SetColor(clWhite);
    form->SetBounds(10, 20, 600, 220);
    int n = 0;
    for (const Case& c : Cases) {
        auto* b = new TBarcode(form.get());
        b->SetName("Barcode" + std::to_string(++n));
        b->SetParent(form.get());
        b->SetBounds(c.Left, c.Top, c.Width, c.Height);
        b->Font()->SetHeight(c.FontHeight);
        b->SetDigits(c.Digits);
        b->SetBarcodeType(c.Type);
        b->SetBarCaption(c.Caption);
        b->SetAutoWidth(c.AutoWidth);
        b->SetRescaleEAN(c.Rescale);
        b->SetBarColor(c.Bar);
        b->SetBackgroundColor(c.Background);
    }
    return form;
}

void ExpectSameBarcode(TBarcode& a, TBarcode& b) {
    std::vector<String> pa, pb;
    CollectProps(a, "", pa);
    CollectProps(b, "", pb);
    EXPECT_EQ(pa, pb) << a.Name();
    EXPECT_EQ(a.BarStr(), b.BarStr()) << a.Name();
    const TBitmap &x = a.Bitmap(), &y = b.Bitmap();
    ASSERT_EQ(x.Width(), y.Width()) << a.Name();
    ASSERT_EQ(x.Height(), y.Height()) << a.Name();
    int differ = 0;
    for (int row = 0; row < x.Height(); ++row)
        for (int col = 0; col < x.Width(); ++col)
            differ += x.Pixel(col, row) != y.Pixel(col, row);
    EXPECT_EQ(differ, 0) << a.Name();
}

}  // namespace

TEST_F(FormFile, BarcodesOfEverySymbologyComeBackTheSame) {
    // Both before and after the form is painted (painting fits the sizes).
    for (bool painted : {false, true}) {
        auto form = MakeForm();
        if (painted)
            Settle();
        const String text = WriteComponentText(*form);
        std::unique_ptr<TForm> back = ReadComponentTextAs<TForm>(text);
        EXPECT_EQ(WriteComponentText(*back), text);
        EXPECT_EQ(back->Caption(), form->Caption());
        EXPECT_EQ(back->Color(), clWhite);
        EXPECT_EQ(back->BoundsRect(), Rect(10, 20, 610, 240));
        ASSERT_EQ(back->ComponentCount(), static_cast<int>(std::size(Cases)));
        for (int i = 0; i < form->ComponentCount(); ++i) {
            auto* a = dynamic_cast<TBarcode*>(form->Components(i));
            auto* b = dynamic_cast<TBarcode*>(back->Components(i));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->Parent(), back.get());
            EXPECT_EQ(b->BarcodeType(), Cases[i].Type) << b->Name() << " " << Cases[i].Digits;
            EXPECT_EQ(b->ComponentState() & csLoading, 0u);
            if (!painted) {
                ExpectSameBarcode(*a, *b);
            } else {
                EXPECT_EQ(a->BarStr(), b->BarStr());
                EXPECT_EQ(b->Bitmap().Height(), a->Height());
            }
        }
        if (painted) {
            // Painting fitted the EAN heights to the widths and scaled the pictures; the stored
            // height is what the next rendering uses, and the read control rendered at it. The
            // original shows the same once a property change renders it again.
            for (int i = 0; i < form->ComponentCount(); ++i) {
                auto* a = dynamic_cast<TBarcode*>(form->Components(i));
                a->SetDigits(a->Digits());
                ExpectSameBarcode(*a, *dynamic_cast<TBarcode*>(back->Components(i)));
            }
        }
        // The forms paint the same pictures.
        Settle();
        ASSERT_EQ(form->Surface().Width(), back->Surface().Width());
        int differ = 0;
        for (int y = 0; y < form->Surface().Height(); ++y)
            for (int x = 0; x < form->Surface().Width(); ++x)
                differ += form->Surface().Pixel(x, y) != back->Surface().Pixel(x, y);
        EXPECT_EQ(differ, 0);
        EXPECT_EQ(WriteComponentText(*back), WriteComponentText(*form));
    }
}

TEST_F(FormFile, EachControlListsItsNineOwnPropertiesInPublishedOrder) {
    auto form = MakeForm();
    const String text = WriteComponentText(*form);
    const std::vector<String> own = {"AutoWidth", "BarColor", "BackgroundColor", "BarcodeType", "Digits",
                                     "Version", "Author.Name", "Author.Phone", "Author.Email", "BarCaption",
                                     "RescaleEAN"};
    // The stored names of each control's block, in file order.
    std::vector<std::vector<String>> blocks;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        String line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.find("object Barcode") != String::npos)
            blocks.emplace_back();
        else if (!blocks.empty() && line.find(" = ") != String::npos && line.rfind("    ", 0) == 0)
            blocks.back().push_back(line.substr(4, line.find(" = ") - 4));
    }
    ASSERT_EQ(blocks.size(), std::size(Cases));
    for (const auto& names : blocks) {
        // The base control's properties first, then exactly the component's own, in order.
        ASSERT_GE(names.size(), own.size());
        std::vector<String> tail(names.end() - static_cast<std::ptrdiff_t>(own.size()), names.end());
        EXPECT_EQ(tail, own);
        for (std::size_t i = 0; i + own.size() < names.size(); ++i)
            EXPECT_EQ(std::find(own.begin(), own.end(), names[i]), own.end()) << names[i];
    }
}

TEST_F(FormFile, WritesToVersionAndAuthorAreDiscarded) {
    const String text =
        "object Form1: TForm\n"
        "  object Barcode1: TBarcode\n"
        "    Version = 'Version 9.9'\n"
        "    Author.Name = 'Somebody Else'\n"
        "    Author.Phone = '0'\n"
        "    Author.Email = 'x@y.z'\n"
        "  end\n"
        "end\n";
    auto form = ReadComponentTextAs<TForm>(text);
    auto* b = dynamic_cast<TBarcode*>(form->FindComponent("Barcode1"));
    ASSERT_NE(b, nullptr);
    TBarcode fresh(nullptr);
    EXPECT_EQ(b->Version(), fresh.Version());
    EXPECT_EQ(b->Author()->Name(), fresh.Author()->Name());
    EXPECT_EQ(b->Author()->Phone(), fresh.Author()->Phone());
    EXPECT_EQ(b->Author()->Email(), fresh.Author()->Email());
    const String again = WriteComponentText(*form);
    EXPECT_EQ(again.find("9.9"), String::npos);
    EXPECT_EQ(again.find("Somebody"), String::npos);
}

TEST_F(FormFile, PropertiesArriveInFileOrderWhileLoadingAndLoadedComesAtTheEnd) {
    const String text =
        "object Form1: TForm\n"
        "  object P1: TProbe\n"
        "    Mark = 3\n"
        "    Left = 5\n"
        "    Mark = 1\n"
        "  end\n"
        "  object P2: TProbe\n"
        "    Mark = 2\n"
        "  end\n"
        "end\n";
    auto form = ReadComponentTextAs<TForm>(text);
    const std::vector<String> expected = {"P1.Mark=3 loading", "P1.Mark=1 loading", "P2.Mark=2 loading",
                                          "P1.Loaded with 2", "P2.Loaded with 2"};
    EXPECT_EQ(gProbeLog, expected);
    auto* p1 = dynamic_cast<TProbe*>(form->FindComponent("P1"));
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->Mark(), 1);
    EXPECT_EQ(p1->Left(), 5);
    EXPECT_EQ(p1->Parent(), form.get());
    EXPECT_EQ(form->ControlCount(), 2);
}

TEST_F(FormFile, DamagedFilesAreRefusedWithTheirLineAndLeaveNothingBehind) {
    struct Damage {
        const char* Text;
        int Line;
        const char* Says;
    };
    // Each file holds probes before the damage: they must all be freed again.
    const Damage damages[] = {
        {"", 1, "empty"},
        {"objekt Form1: TForm\nend\n", 1, "expected 'object"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object X: TNoSuchClass\n  end\nend\n", 4,
         "unknown class TNoSuchClass"},
        {"object Form1: TForm\n  object P1: TProbe\n    Colour = clRed\n  end\nend\n", 3, "Unknown property Colour"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    BarcodeType = btQR\n  end\nend\n", 5,
         "btQR"},
        {"object Form1: TForm\n  object P1: TProbe\n    Mark = 12x\n  end\nend\n", 3, "12x"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    Digits = '1234\n  end\nend\n", 5,
         "Unterminated"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    Digits = #300\n  end\nend\n", 5,
         "out of range"},
        {"object Form1: TForm\n  object P1: TProbe\n    Mark = 1\n  end\n", 4, "before the 'end' of object Form1"},
        {"object Form1: TForm\n  object P1: TProbe\n    Mark = 1\nend\n", 4, "before the 'end' of object Form1"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  %%% garbage\nend\n", 4, "found '%%% garbage'"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\nend\nend\n", 5, "after the end of the form"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    Font.Colour = clRed\n  end\nend\n",
         5, "Unknown property Colour of TFont"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    Font = 12\n  end\nend\n", 5,
         "is an object"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    OnClick = Clicked\n  end\nend\n", 5,
         "is an event"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object P1: TProbe\n  end\nend\n", 4, "already exists"},
        {"object Form1: TForm\n  object P1: TProbe\n    object P2: TProbe\n    end\n  end\nend\n", 3, "cannot hold"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object 9x: TProbe\n  end\nend\n", 4, "not a valid"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    AutoWidth = Yes\n  end\nend\n", 5,
         "Yes"},
        {"object B: TBarcode\nend\n", 1, "not a TForm"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    PopupMenu = Nobody\n  end\nend\n", 5,
         "no component named Nobody"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    PopupMenu = P1\n  end\nend\n", 5,
         "P1 is a TProbe, not a TPopupMenu"},
        {"object Form1: TForm\n  object P1: TProbe\n  end\n  object B: TBarcode\n    PopupMenu = 'Menu'\n  end\nend\n", 5,
         "not a component name"},
    };
    for (const Damage& d : damages) {
        gProbesAlive = 0;
        TComponent owner(nullptr);
        try {
            ReadComponentText(d.Text, owner, &TForm::StaticClassInfo());
            ADD_FAILURE() << "accepted:\n" << d.Text;
        } catch (const EReadError& e) {
            const String prefix = "line " + std::to_string(d.Line) + ": ";
            EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message() << "\n" << d.Text;
            EXPECT_NE(e.Message().find(d.Says), String::npos) << e.Message();
        }
        EXPECT_EQ(gProbesAlive, 0) << d.Text;
        EXPECT_EQ(owner.ComponentCount(), 0) << d.Text;
        Application().ProcessMessages();  // nothing freed may still wait to be painted
    }
}

// A reference to another component of the form is stored by name and comes back as that
// component, also when the component is stored after the one that refers to it.
TEST_F(FormFile, AReferenceToAPopupMenuComesBack) {
    TComponent owner(nullptr);
    TForm* form = new TForm(&owner);
    form->SetName("Form1");
    auto* barcode = new TBarcode(form);
    barcode->SetName("Barcode1");
    barcode->SetParentComponent(form);
    auto* menu = new TPopupMenu(form);
    menu->SetName("Menu1");
    barcode->SetPopupMenu(menu);
    const String text = WriteComponentText(*form);
    ASSERT_NE(text.find("    PopupMenu = Menu1\n"), String::npos) << text;
    ASSERT_LT(text.find("PopupMenu = Menu1"), text.find("object Menu1: TPopupMenu")) << text;

    std::unique_ptr<TComponent> back = ReadComponentText(text, &TForm::StaticClassInfo());
    auto* backBarcode = dynamic_cast<TBarcode*>(back->FindComponent("Barcode1"));
    ASSERT_NE(backBarcode, nullptr);
    ASSERT_NE(backBarcode->PopupMenu(), nullptr);
    EXPECT_EQ(backBarcode->PopupMenu(), back->FindComponent("Menu1"));
    EXPECT_EQ(WriteComponentText(*back), text);

    // A menu that goes away takes the reference with it: nothing points at freed memory, and
    // the form is stored without it.
    delete back->FindComponent("Menu1");
    EXPECT_EQ(backBarcode->PopupMenu(), nullptr);
    EXPECT_EQ(WriteComponentText(*back).find("PopupMenu"), String::npos);
    // So does a control that goes away before its menu.
    delete barcode;
    delete menu;
    EXPECT_EQ(form->ComponentCount(), 0);
}

TEST_F(FormFile, ReadingIntoAnOwnerKeepsNamesUnique) {
    TComponent owner(nullptr);
    const String text = "object Form1: TForm\n  object P1: TProbe\n  end\nend\n";
    TComponent* first = ReadComponentText(text, owner);
    EXPECT_EQ(first->Owner(), &owner);
    EXPECT_EQ(owner.ComponentCount(), 1);
    gProbesAlive = 0;
    EXPECT_THROW(ReadComponentText(text, owner), EReadError);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(gProbesAlive, 0);  // the second form's probe was made and freed again
}

// A form of 100,000 controls, every tenth referring to a menu stored after them all, is read
// whole: every control is there under its name, in file order, with its value and its menu.
TEST_F(FormFile, AFormOfAHundredThousandControlsIsReadWhole) {
    constexpr int Count = 100000;
    String text = "object Form1: TForm\n";
    for (int i = 0; i < Count; ++i) {
        text += "  object P" + std::to_string(i) + ": TProbe\n    Mark = " + std::to_string(i) + "\n";
        if (i % 10 == 0)
            text += "    PopupMenu = Menu1\n";
        text += "  end\n";
    }
    text += "  object Menu1: TPopupMenu\n  end\nend\n";
    gProbesAlive = 0;
    {
        std::unique_ptr<TForm> form = ReadComponentTextAs<TForm>(text);
        ASSERT_EQ(form->ComponentCount(), Count + 1);
        EXPECT_EQ(form->ControlCount(), Count);
        EXPECT_EQ(gProbesAlive, Count);
        TComponent* menu = form->FindComponent("MENU1");
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < Count; ++i) {
            auto* p = dynamic_cast<TProbe*>(form->FindComponent("p" + std::to_string(i)));
            ASSERT_NE(p, nullptr) << i;
            ASSERT_EQ(form->Components(i), p);
            ASSERT_EQ(p->Mark(), i);
            ASSERT_EQ(p->PopupMenu(), i % 10 == 0 ? menu : nullptr) << i;
        }
        gProbeLog.clear();
        Application().ProcessMessages();
    }
    EXPECT_EQ(gProbesAlive, 0);
    EXPECT_FALSE(Application().PaintPending());
}

namespace {

// What a consumer of the module bitmap received: its size and its pixels, top row first.
struct TReceived {
    int Width = -1, Height = -1;
    std::vector<std::uint8_t> Pixels;
    bool operator==(const TReceived&) const = default;
};

TReceived Received(const TImageView& v) {
    TReceived r{v.Width, v.Height, {}};
    for (int y = 0; y < v.Height; ++y)
        r.Pixels.insert(r.Pixels.end(), v.Row(y), v.Row(y) + static_cast<std::ptrdiff_t>(v.Width) * 3);
    return r;
}

class TCapturingClipboard : public TClipboard {
public:
    TReceived Got;

protected:
    void SetPicture(const TBitmap& picture) override { Got = Received(picture.View()); }
};

// Each way the picture leaves the control, taken as the first thing that asks for it.
struct TConsumer {
    const char* Name;
    std::function<TReceived(TForm&, TBarcode&)> Take;
};

const TConsumer Consumers[] = {
    {"Bitmap", [](TForm&, TBarcode& b) { return Received(b.Bitmap().View()); }},
    {"SaveBarcode",
     [](TForm&, TBarcode& b) {
         testing_support::TempDir dir;
         if (!b.SaveBarcode(dir / "b.bmp"))
             return TReceived{};
         TBitmap file;
         file.LoadFromFile(dir / "b.bmp");
         return Received(file.View());
     }},
    {"BarcodeCopy",
     [](TForm&, TBarcode& b) {
         TCapturingClipboard clipboard;
         TClipboard* before = SetClipboard(&clipboard);
         b.BarcodeCopy();
         SetClipboard(before);
         return clipboard.Got;
     }},
    {"BarcodeCustomPrint",
     [](TForm&, TBarcode& b) {
         print_support::TTestPrinter printer;
         printer.DC.SetResolution(2400, 200, 2400, 200);
         print_support::TPrinterScope scope(&printer);
         printer.BeginDoc();
         b.BarcodeCustomPrint(1, 1, 5, 2, cm);
         printer.EndDoc();
         if (printer.DC.Stretches.size() != 1)
             return TReceived{};
         const print_support::TStretch& s = printer.DC.Stretches.front();
         return TReceived{s.Width, s.Height, s.Pixels};
     }},
    {"painting",
     [](TForm& f, TBarcode&) {
         f.Invalidate();
         Settle();
         return Received(f.Surface().View());
     }},
};

}  // namespace

// A control read from a form makes its picture when the picture is first asked for, and that
// picture is the one that rendering each property at once would have made: at the height the
// control had when the form was read (the height is read here after the properties that render),
// with its font, whatever the control's size became since. A control made by program code and
// given the same properties in the same order, rendered at once, is the reference.
TEST_F(FormFile, WhatFirstTakesAPictureOfAControlReadFromAFormIsThePictureRenderedAtOnce) {
    const String text =
        "object Form1: TForm\n"
        "  Width = 300\n"
        "  Height = 200\n"
        "  object Barcode1: TBarcode\n"
        "    Left = 10\n"
        "    BarCaption = True\n"
        "    Font.Height = -15\n"
        "    BarcodeType = btEAN13\n"
        "    Digits = '590123412345'\n"
        "    BarColor = clNavy\n"
        "    AutoWidth = False\n"
        "    Height = 52\n"
        "  end\n"
        "end\n";
    for (const TConsumer& c : Consumers) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TForm> read = ReadComponentTextAs<TForm>(text);
        auto* b = dynamic_cast<TBarcode*>(read->FindComponent("Barcode1"));
        ASSERT_NE(b, nullptr);
        // The picture the form will paint is known before it is made.
        EXPECT_EQ(b->PictureSize(), (TSize{123, 52}));

        TForm form(nullptr);
        form.SetBounds(0, 0, 300, 200);
        auto* reference = new TBarcode(&form);
        reference->SetParent(&form);
        reference->SetLeft(10);
        reference->SetBarCaption(true);
        reference->Font()->SetHeight(-15);
        reference->SetBarcodeType(btEAN13);
        reference->SetDigits("590123412345");
        reference->SetBarColor(clNavy);
        reference->SetAutoWidth(false);
        reference->SetHeight(52);
        reference->SetDigits(reference->Digits());  // the reader's end of loading renders once more
        // Sizes changed alone: neither renders again.
        for (TBarcode* each : {b, reference}) {
            each->SetHeight(90);
            each->SetWidth(200);
        }
        const TReceived expected = c.Take(form, *reference);
        ASSERT_GT(expected.Width, 0);
        EXPECT_TRUE(c.Take(*read, *b) == expected);
        EXPECT_EQ(b->Bitmap().Height(), 52);
        EXPECT_TRUE(Received(b->Bitmap().View()) == Received(reference->Bitmap().View()));
    }
}

TEST(Display, ShowingWithoutADisplayRaisesAClearError) {
    unsetenv("DISPLAY");
    TForm form(nullptr);
    try {
        form.Show();
        ADD_FAILURE() << "shown without a display";
    } catch (const EDisplayError& e) {
        EXPECT_NE(String(e.what()).find("DISPLAY"), String::npos) << e.what();
    }
    EXPECT_FALSE(form.Showing());
    EXPECT_EQ(form.WindowId(), 0u);
}
