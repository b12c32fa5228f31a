// What an encoder says about the content it was given, in sentences a user can act on: why it
// refused the content, or what it changed or added on the way. A control's correction, the
// command line's notes and the Qt widget's warning are built on it.
#pragma once

#include <utility>
#include <vector>

#include "host/system.h"

namespace barcode {

struct TEncodeReport {
    // Why the content is not encodable as the symbology: "UPC-A takes 11 digits ...", naming the
    // element or the digit at fault. Empty when the content was encoded.
    host::String Refusal;
    // What was changed or added on the way ("check digit 2 added"), one sentence each.
    std::vector<host::String> Notes;

    bool Refused() const noexcept { return !Refusal.empty(); }

    static TEncodeReport Refuse(host::String reason) {
        TEncodeReport r;
        r.Refusal = std::move(reason);
        return r;
    }
};

}  // namespace barcode
