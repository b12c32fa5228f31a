// show: the form in a window until it is closed, or for a given time.
#include <chrono>
#include <optional>

#include "designer.h"

namespace designer {

int RunShow(const TArgs& a) {
    AllowOptions(a, {"--seconds"});
    Expect(a, 1, "FORM [--seconds N]");
    std::optional<std::chrono::milliseconds> limit;
    if (a.Has("--seconds")) {
        int s;
        try {
            s = host::StrToInt(a.Option("--seconds"));
        } catch (const host::EConvertError&) {
            throw TUsageError("--seconds: '" + a.Option("--seconds") + "' is not a whole number");
        }
        if (s < 0)
            throw TUsageError("--seconds must not be negative");
        limit = std::chrono::seconds(s);
    }
    auto form = LoadForm(a.Positional[0]);
    Settle(*form);
    form->Show();
    host::Application().Run(limit);
    return 0;
}

}  // namespace designer
