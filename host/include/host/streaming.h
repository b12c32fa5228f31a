// Text form files: nested `object NAME: CLASS` ... `end` blocks, one `Prop = value` line per
// stored published property, nested objects' properties with dotted names.
#pragma once

#include "host/classes.h"

namespace host {

// The form-file text of a component, its stored properties in published order, and then the
// components it owns, in creation order.
TARVIK_API String WriteComponentText(TComponent& root);

}  // namespace host
