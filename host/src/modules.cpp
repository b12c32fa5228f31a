/*
 * Opens the host's modules as shared libraries on first use and hands out the addresses of their
 * symbols. A request looks up the module's name in one map of open handles, guarded by a mutex; a
 * name not yet there becomes a path in the module folder and is opened. The environment names that
 * folder first, else it follows from where the program or the host's library lies. Nothing here
 * closes a handle, so an address stays good after the lock is released.
 */
#include "host/modules.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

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

// "/a/b.so" gives "/a", "/b.so" gives "/", and a bare "b.so" gives ".".
String FolderOf(const String& path) {
    auto slash = path.rfind('/');
    return slash == String::npos ? String(".") : (slash == 0 ? String("/") : path.substr(0, slash));
}

#ifdef TARVIK_HOST_IN_PROGRAM
// A program that carries the host inside finds the modules from where it lies: in lib/ beside
// its bin/ folder once installed, in the build tree's lib/ before.
String ProgramModuleDir() {
    String program;
    char buffer[4096];
    // readlink adds no terminator and cuts a long path without an error, so a result that fills
    // the whole buffer may be incomplete and is dropped.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer)
        program.assign(buffer, static_cast<std::size_t>(n));
    const String folder = program.empty() ? String(".") : FolderOf(program);
    String installed = folder + "/" TARVIK_MODULE_DIR_FROM_PROGRAM;
    String built = folder + "/" TARVIK_MODULE_DIR_FROM_PROGRAM_BUILD;
    struct stat st{};
    // With neither folder present the installed one is returned, so that is the path a load error
    // names.
    if (installed != built && ::stat(installed.c_str(), &st) != 0 && ::stat(built.c_str(), &st) == 0)
        return built;
    return installed;
}
#else
String HostLibraryDir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleDir), &info) == 0 || info.dli_fname == nullptr)
        return ".";
    return FolderOf(info.dli_fname);
}
#endif

}  // namespace

String ModuleDir() {
    if (const char* dir = std::getenv("TARVIK_MODULE_DIR"); dir != nullptr && *dir != '\0')
        return dir;
#ifdef TARVIK_HOST_IN_PROGRAM
    return ProgramModuleDir();
#else
    return HostLibraryDir() + "/tarvik-modules";
#endif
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
        // Only a successful open is stored: after a failure the next request tries again.
        it = loaded.emplace(module, handle).first;
    }
    dlerror();
    void* address = dlsym(it->second, symbol);
    if (address == nullptr)
        throw Exception("The module " + String(module) + " has no symbol " + symbol);
    return address;
}

void ModuleContractMismatch(const char* module, int contract) {
    throw Exception("The module " + String(module) + " does not serve version " + std::to_string(contract) +
                    " of its contract: it was built for another version of the host");
}

bool ModuleLoaded(const char* module) {
    std::lock_guard lock(ModuleMutex());
    return Loaded().count(module) != 0;
}

}  // namespace host
