// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/IInterface.h>

#include <mutex>
#include <unordered_map>

namespace android::hardware {

IInterface::IInterface() = default;
IInterface::~IInterface() = default;

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    // The cast is there because onAsBinder is called on a non-const object; a null interface gives
    // a null binder.
    return iface == nullptr ? nullptr : const_cast<IInterface*>(iface)->onAsBinder();
}

sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) {
    return iface == nullptr ? nullptr : iface->onAsBinder();
}

namespace details {

namespace {

// Maps an object's address to its proxy, with lock guarding each access. The raw pointers keep
// nothing alive, so an entry has to be removed before its proxy goes away.
struct LiveProxies {
    std::mutex lock;
    std::unordered_map<const RefBase*, BpHwRefBase*> proxies;
};

// Never destroyed, like the stub cache: proxies that go late in process exit still leave it.
LiveProxies& liveProxies() {
    static LiveProxies* table = new LiveProxies();
    return *table;
}

}  // namespace

void addProxy(const RefBase* object, BpHwRefBase* proxy) {
    LiveProxies& table = liveProxies();
    std::lock_guard<std::mutex> lock(table.lock);
    // A second proxy for the same object replaces the first entry.
    table.proxies[object] = proxy;
}

void removeProxy(const RefBase* object) {
    LiveProxies& table = liveProxies();
    std::lock_guard<std::mutex> lock(table.lock);
    table.proxies.erase(object);
}

// The lock is released on return, so it does not protect the proxy while the caller uses it.
BpHwRefBase* findProxy(const RefBase* object) {
    LiveProxies& table = liveProxies();
    std::lock_guard<std::mutex> lock(table.lock);
    auto found = table.proxies.find(object);
    return found == table.proxies.end() ? nullptr : found->second;
}

}  // namespace details

}  // namespace android::hardware
