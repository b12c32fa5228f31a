// Optional services (system fonts, the X11 display, printing) live in modules beside the host
// library and are loaded the first time a program needs them, so that start-up stays small.
#pragma once

#include <cstring>

#include "host/system.h"

namespace host {

// The folder the modules are loaded from: "tarvik-modules" beside the host library (in a program
// that carries the host inside: lib/tarvik-modules beside the program's bin/ folder), or the
// folder named by TARVIK_MODULE_DIR. A module is code the program runs: whoever can set
// TARVIK_MODULE_DIR, or write into that folder, chooses code that runs in the program.
TARVIK_API String ModuleDir();

// Loads lib<module>.so from ModuleDir() once and returns the address of `symbol` in it;
// raises Exception with the loader's message when the module or the symbol is missing.
TARVIK_API void* ModuleSymbol(const char* module, const char* symbol);

// True when the module has been loaded by this process.
TARVIK_API bool ModuleLoaded(const char* module);

// Raises the Exception for a module whose factory does not serve the host's contract version.
[[noreturn]] TARVIK_API void ModuleContractMismatch(const char* module, int contract);

// The service object of a module, described by one of the contracts in host/modules/ (such as
// host::modules::TPngModule): loads the module, calls its factory with the host's contract
// version and returns what it hands out, which lives as long as the process. Raises Exception
// when the module cannot be loaded or serves another version of the contract.
template <class TModule>
typename TModule::TService& ModuleService() {
    using TFactory = typename TModule::TService* (*)(int) noexcept;
    void* symbol = ModuleSymbol(TModule::Library, TModule::Factory);
    TFactory factory = nullptr;
    static_assert(sizeof factory == sizeof symbol);
    std::memcpy(&factory, &symbol, sizeof factory);
    typename TModule::TService* service = factory(TModule::Contract);
    if (service == nullptr)
        ModuleContractMismatch(TModule::Library, TModule::Contract);
    return *service;
}

}  // namespace host
