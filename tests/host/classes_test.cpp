#include <gtest/gtest.h>

#include "host/classes.h"
#include "host/graphics.h"

using namespace host;

namespace {

int gDestroyed = 0;

class TProbe : public TComponent {
public:
    using TComponent::TComponent;
    ~TProbe() override { ++gDestroyed; }
};

}  // namespace

TEST(Component, OwnerFreesWhatItOwns) {
    gDestroyed = 0;
    auto* owner = new TComponent(nullptr);
    auto* a = new TProbe(owner);
    new TProbe(owner);
    new TProbe(a);  // owned by a child
    EXPECT_EQ(owner->ComponentCount(), 2);
    delete owner;
    EXPECT_EQ(gDestroyed, 3);
}

TEST(Component, FreeingAChildTakesItOffItsOwner) {
    TComponent owner(nullptr);
    auto* a = new TProbe(&owner);
    a->SetName("A");
    EXPECT_EQ(owner.FindComponent("a"), a);
    delete a;
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Component, NamesAreIdentifiersUniqueInTheOwner) {
    TComponent owner(nullptr);
    auto* a = new TProbe(&owner);
    auto* b = new TProbe(&owner);
    a->SetName("Barcode1");
    EXPECT_THROW(b->SetName("barcode1"), EPropertyError);
    for (const char* bad : {"1abc", "a-b", "a b", "\xe9"})
        EXPECT_THROW(b->SetName(bad), EPropertyError) << bad;
    b->SetName("_x9");
    EXPECT_EQ(b->Name(), "_x9");
}

TEST(PropText, ValuesOfEveryKindRoundTrip) {
    TFont font;
    struct Case {
        const char* Prop;
        const char* Text;
        const char* Back;
    } cases[] = {
        {"Height", "-13", "-13"},
        {"Color", "clRed", "clRed"},
        {"Color", "$00123456", "$00123456"},
        {"Color", "#FF0000", "clRed"},
        {"Name", "'DejaVu Sans'", "'DejaVu Sans'"},
        {"Name", "'It''s'#233'x'", "'It''s'#233'x'"},
        {"Style", "[fsBold, fsUnderline]", "[fsBold, fsUnderline]"},
        {"Style", "[]", "[]"},
    };
    for (const Case& c : cases) {
        const TPropInfo* p = FindPropInfo(font.ClassInfo(), c.Prop);
        ASSERT_NE(p, nullptr) << c.Prop;
        SetPropText(font, *p, c.Text);
        EXPECT_EQ(GetPropText(font, *p), c.Back) << c.Prop << " = " << c.Text;
    }
}

TEST(PropText, BadValuesAreRefusedAndChangeNothing) {
    TFont font;
    font.SetHeight(-11);
    struct Case {
        const char* Prop;
        const char* Text;
    } cases[] = {{"Height", "abc"}, {"Height", "'1'"}, {"Color", "clNoSuchColour"}, {"Name", "'unterminated"},
                 {"Name", "bare"},  {"Style", "[fsBold"}, {"Style", "[fsWide]"}, {"Style", "[fsBold,]"}};
    for (const Case& c : cases) {
        const TPropInfo* p = FindPropInfo(font.ClassInfo(), c.Prop);
        EXPECT_THROW(SetPropText(font, *p, c.Text), EPropertyError) << c.Prop << " = " << c.Text;
    }
    EXPECT_EQ(font.Height(), -11);
    EXPECT_EQ(font.Name(), DefaultFontName);
    EXPECT_EQ(font.Style(), 0);
}

TEST(PropPath, ResolvesDottedNames) {
    TFont font;
    TPropPath path = ResolvePropPath(font, "Height");
    EXPECT_EQ(path.Object, &font);
    EXPECT_STREQ(path.Prop->Name, "Height");
    EXPECT_THROW(ResolvePropPath(font, "Nope"), EPropertyError);
    EXPECT_THROW(ResolvePropPath(font, "Height.X"), EPropertyError);
}

TEST(Font, ChangesNotifyOnceAndSizeFollowsHeight) {
    TFont font;
    int calls = 0;
    font.OnChange = [&](TObject*) { ++calls; };
    font.SetHeight(-16);
    font.SetHeight(-16);  // no change
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(font.Size(), 12);  // 16 px at 96 dpi
    font.SetSize(8);
    EXPECT_EQ(font.Height(), -11);
    TFont other;
    other.SetName("DejaVu Sans");
    other.SetStyle(fsBold);
    calls = 0;
    font.Assign(&other);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(font.Name(), "DejaVu Sans");
    EXPECT_EQ(font.Style(), fsBold);
}
