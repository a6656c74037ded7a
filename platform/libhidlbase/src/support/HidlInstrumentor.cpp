// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "HidlInstrumentor"

#include <hidl/HidlInternal.h>

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>

#include <log/log.h>

namespace android::hardware::details {

namespace {

// Collects instrumentation callbacks for one interface from plugin libraries that the environment
// points to. Unless the enabling variable is exactly "1", the callback list stays empty. Otherwise
// configureInstrumentation goes through the folders in path order, opens the libraries named after
// the package and calls the registrar each one exports for the interface. Opened libraries are
// shared by the whole process, while each instrumentor has its own callbacks. A folder or plugin
// that cannot be used is passed over, with a warning only if logging was asked for.
bool instrumentationEnabled() {
    const char* value = getenv("HAL_INSTRUMENTATION_ENABLE");
    return value != nullptr && strcmp(value, "1") == 0;
}

std::vector<std::string> pluginFolders() {
    std::vector<std::string> folders;
    const char* value = getenv("HAL_INSTRUMENTATION_PATH");
    if (value == nullptr) return folders;
    const std::string path = value;
    size_t start = 0;
    // Empty pieces are dropped, so "a::b:" gives "a" and "b". After the last piece, start is one
    // past the size, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) folders.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The plugin libraries of the package in one folder, in name order so that callbacks run in an
// order that does not depend on the file system.
std::vector<std::string> pluginsIn(const std::string& folder, const std::string& package,
                                   bool log) {
    std::vector<std::string> paths;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        if (log) ALOGW("cannot read plugin folder %s: %s", folder.c_str(), strerror(errno));
        return paths;
    }
    const std::string prefix = package + "-";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0 && endsWith(name, ".so")) {
            paths.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Each plugin is opened once per process and never closed: its callbacks may be held anywhere.
void* openPlugin(const std::string& path, bool log) {
    static std::mutex* const mutex = new std::mutex();
    static auto* const opened = new std::map<std::string, void*>();
    // Held across dlopen, so two threads asking for one path cannot both load it.
    std::lock_guard<std::mutex> lock(*mutex);
    auto it = opened->find(path);
    if (it != opened->end()) return it->second;
    // RTLD_NOW makes a missing symbol fail here, not later inside a callback. RTLD_LOCAL keeps one
    // plugin's symbols from being used to resolve another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (log) ALOGW("cannot load plugin %s: %s", path.c_str(), dlerror());
        // A failure is not remembered, so a later configuration tries the path again.
        return nullptr;
    }
    opened->emplace(path, handle);
    return handle;
}

std::string registrarName(const std::string& package, const std::string& interface) {
    std::string name = HIDL_INSTRUMENTATION_FUNCTION_PREFIX + package + "_" + interface;
    std::replace(name.begin(), name.end(), '.', '_');
    std::replace(name.begin(), name.end(), '@', '_');
    return name;
}

}  // namespace

HidlInstrumentor::HidlInstrumentor(const std::string& package, const std::string& interface)
    : mEnableInstrumentation(false),
      mInstrumentationLibPackage(package),
      mInterfaceName(interface) {
    configureInstrumentation(false);
}

HidlInstrumentor::~HidlInstrumentor() {}

void HidlInstrumentor::configureInstrumentation(bool log) {
    mEnableInstrumentation = instrumentationEnabled();
    // Cleared before the check, so configuring again replaces the callbacks instead of doubling
    // them, and configuring with instrumentation switched off removes them.
    mInstrumentationCallbacks.clear();
    if (!mEnableInstrumentation) return;

    const std::string symbol = registrarName(mInstrumentationLibPackage, mInterfaceName);
    for (const std::string& folder : pluginFolders()) {
        for (const std::string& path : pluginsIn(folder, mInstrumentationLibPackage, log)) {
            void* handle = openPlugin(path, log);
            if (handle == nullptr) continue;
            auto registrar =
                    reinterpret_cast<InstrumentationRegistrar>(dlsym(handle, symbol.c_str()));
            if (registrar == nullptr) {
                if (log) ALOGW("plugin %s has no %s", path.c_str(), symbol.c_str());
                continue;
            }
            // A plugin only adds: it never sees, so cannot drop, what earlier plugins added.
            std::vector<InstrumentationCallback> added;
            registrar(&added);
            for (InstrumentationCallback& callback : added) {
                // Empty callbacks are left out, so whoever runs the list can call each entry
                // without testing it.
                if (callback) mInstrumentationCallbacks.push_back(std::move(callback));
            }
        }
    }
}

}  // namespace android::hardware::details
