#include "host/modules.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace host {

namespace {

std::mutex& ModuleMutex() {
    static std::mutex m;
    return m;
}

std::map<String, void*>& Loaded() {
    static std::map<String, void*> modules;
    return modules;
}

String HostLibraryDir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleDir), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    String path = info.dli_fname;
    auto slash = path.rfind('/');
    return slash == String::npos ? String(".") : path.substr(0, slash);
}

}  // namespace

String ModuleDir() {
    if (const char* dir = std::getenv("TARVIK_MODULE_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return HostLibraryDir() + "/tarvik-modules";
}

void* ModuleSymbol(const char* module, const char* symbol) {
    std::lock_guard lock(ModuleMutex());
    auto& loaded = Loaded();
    auto it = loaded.find(module);
    if (it == loaded.end()) {
        String path = ModuleDir() + "/lib" + module + ".so";
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* err = dlerror();
            throw Exception("Cannot load the module " + String(module) + ": " + (err ? err : path));
        }
        it = loaded.emplace(module, handle).first;
    }
    dlerror();
    void* address = dlsym(it->second, symbol);
    if (address == nullptr)
        throw Exception("The module " + String(module) + " has no symbol " + symbol);
    return address;
}

bool ModuleLoaded(const char* module) {
    std::lock_guard lock(ModuleMutex());
    return Loaded().count(module) != 0;
}

}  // namespace host
