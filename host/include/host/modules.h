// Optional services (system fonts, the X11 display, printing) live in modules beside the host
// library and are loaded the first time a program needs them, so that start-up stays small.
#pragma once

#include "host/system.h"

namespace host {

// The folder the modules are loaded from: "tarvik-modules" beside the host library (in a program
// that carries the host inside: lib/tarvik-modules beside the program's bin/ folder), or the
// folder named by TARVIK_MODULE_DIR.
TARVIK_API String ModuleDir();

// Loads lib<module>.so from ModuleDir() once and returns the address of `symbol` in it;
// raises Exception with the loader's message when the module or the symbol is missing.
TARVIK_API void* ModuleSymbol(const char* module, const char* symbol);

// True when the module has been loaded by this process.
TARVIK_API bool ModuleLoaded(const char* module);

}  // namespace host
