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

// The owner finds its components by name through an index: it follows renames, removals from
// either end and from the middle, moves to another owner and components inserted with a name
// the owner already holds (the first of equal names is found, as a search in order finds it).
TEST(Component, FindComponentFollowsRenamesRemovalsAndMoves) {
    TComponent owner(nullptr), other(nullptr);
    std::vector<TProbe*> probes;
    for (int i = 0; i < 5; ++i) {
        probes.push_back(new TProbe(&owner));
        probes.back()->SetName("P" + std::to_string(i));
    }
    EXPECT_EQ(owner.FindComponent("p3"), probes[3]);
    EXPECT_EQ(owner.FindComponent(""), nullptr);
    probes[3]->SetName("Renamed");
    EXPECT_EQ(owner.FindComponent("P3"), nullptr);
    EXPECT_EQ(owner.FindComponent("RENAMED"), probes[3]);
    probes[3]->SetName("renamed");  // a change of case only
    EXPECT_EQ(owner.FindComponent("Renamed"), probes[3]);
    probes[1]->SetName("");
    EXPECT_EQ(owner.FindComponent("P1"), nullptr);

    delete probes[4];  // the last
    delete probes[0];  // the first
    delete probes[2];  // the middle
    ASSERT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.Components(0), probes[1]);
    EXPECT_EQ(owner.Components(1), probes[3]);
    EXPECT_EQ(owner.FindComponent("P0"), nullptr);
    EXPECT_EQ(owner.FindComponent("P2"), nullptr);
    EXPECT_EQ(owner.FindComponent("P4"), nullptr);

    other.InsertComponent(probes[3]);
    EXPECT_EQ(owner.FindComponent("renamed"), nullptr);
    EXPECT_EQ(other.FindComponent("renamed"), probes[3]);
    probes[1]->SetName("Renamed");  // free again in the first owner
    EXPECT_EQ(owner.FindComponent("renamed"), probes[1]);
    auto* twin = new TProbe(nullptr);
    twin->SetName("RENAMED");
    other.InsertComponent(twin);  // taken as it is, though the name is there already
    EXPECT_EQ(other.FindComponent("renamed"), probes[3]);
    delete probes[3];
    EXPECT_EQ(other.FindComponent("renamed"), twin);
    twin->SetName("Twin");
    EXPECT_EQ(other.FindComponent("renamed"), nullptr);
    EXPECT_EQ(other.FindComponent("twin"), twin);
}

// Components freed in any order, some of them referring to each other, leave no reference to
// freed memory behind (the sanitizer run checks that too).
TEST(Component, FreeNotificationsOfManyComponentsInAnyOrder) {
    struct TWatcher : TComponent {
        using TComponent::TComponent;
        TComponent* Watched = nullptr;
        void Notification(TComponent* c, TOperation op) override {
            if (op == opRemove && c == Watched)
                Watched = nullptr;
        }
    };
    for (int order = 0; order < 3; ++order) {
        TComponent owner(nullptr);
        auto* target = new TComponent(&owner);
        std::vector<TWatcher*> watchers;
        for (int i = 0; i < 1000; ++i) {
            watchers.push_back(new TWatcher(&owner));
            watchers.back()->Watched = target;
            target->FreeNotification(watchers.back());
            target->FreeNotification(watchers.back());  // once is enough: the pair is known
        }
        if (order == 0) {  // the watchers first, last made first
            for (auto it = watchers.rbegin(); it != watchers.rend(); ++it)
                delete *it;
        } else if (order == 1) {  // first made first
            for (TWatcher* w : watchers)
                delete w;
        } else {  // the target first: every watcher hears of it
            delete target;
            for (TWatcher* w : watchers)
                EXPECT_EQ(w->Watched, nullptr);
            continue;
        }
        EXPECT_EQ(owner.ComponentCount(), 1);
        delete target;
        EXPECT_EQ(owner.ComponentCount(), 0);
    }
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

// One reading of a colour's text for every reader: the control's names and byte order, the web's
// #RRGGBB and CSS names; 0x is refused as ambiguous (it once read as the control's byte order here
// and was refused by the command line). Any value the control holds reads back from its text.
TEST(ReadColor, TakesEachFormAndRefusesTheAmbiguous) {
    const struct {
        const char* Text;
        TColor Value;
    } taken[] = {
        {"clRed", clRed},      {"CLNAVY", clNavy},        {"clBtnFace", clBtnFace}, {"#FF0000", clRed},
        {"#0a141e", 0x1E140A}, {"#F00", clRed},           {"steelblue", 0xB48246},  {"SteelBlue", 0xB48246},
        {"$00FF0000", clBlue}, {"$8000000F", clBtnFace},  {"$1FFFFFFF", clNone},    {"255", clRed},
        {"16777215", clWhite}, {"$12345678", 0x12345678},
    };
    for (const auto& t : taken) {
        TColor c = clBlack;
        EXPECT_TRUE(ReadColor(t.Text, c)) << t.Text;
        EXPECT_EQ(c, t.Value) << t.Text;
        EXPECT_EQ(StringToColor(t.Text), t.Value) << t.Text;
    }
    const struct {
        const char* Text;
        const char* Why;
    } refused[] = {
        {"0xFF0000", "'0xFF0000' is ambiguous: write #RRGGBB"},
        {"#FF00", "six or three hexadecimal digits"},
        {"#GG0000", "six or three hexadecimal digits"},
        {"$123456789", "is not a colour (use a name such as clBlack"},
        {"$", "is not a colour"},
        {"16777216", "is not a colour"},
        {"-1", "is not a colour"},
        {"-", "is not a colour"},
        {"1e3", "is not a colour"},
        {"", "is not a colour"},
        {"99999999999999999999", "is not a colour"},
        {"nosuchcolour", "'nosuchcolour' is not a colour"},
    };
    for (const auto& r : refused) {
        TColor c = clLime;
        String why;
        EXPECT_FALSE(ReadColor(r.Text, c, &why)) << r.Text;
        EXPECT_EQ(c, clLime) << r.Text;
        EXPECT_NE(why.find(r.Why), String::npos) << r.Text << ": " << why;
        EXPECT_THROW(StringToColor(r.Text), EConvertError) << r.Text;
    }
}

TEST(PropText, BadValuesAreRefusedAndChangeNothing) {
    TFont font;
    font.SetHeight(-11);
    struct Case {
        const char* Prop;
        const char* Text;
    } cases[] = {{"Height", "abc"}, {"Height", "'1'"},    {"Color", "clNoSuchColour"}, {"Name", "'unterminated"},
                 {"Name", "bare"},  {"Style", "[fsBold"}, {"Style", "[fsWide]"},       {"Style", "[fsBold,]"}};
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
