// SPDX-License-Identifier: Apache-2.0
#include "support/ServeSettings.h"

#include <sched.h>

#include <map>
#include <mutex>

#include <hidl/HidlTransportSupport.h>
#include <hidl/Static.h>
#include <log/log.h>

namespace android::hardware {

using ::android::hidl::base::V1_0::IBase;

namespace {

// Keeps, for each local service object, the scheduling policy and security-context request its
// stub is to serve with. The setters record a change in one process-wide table under its mutex,
// then push it to a stub already listed in gBnMap. The push goes through applyServeSettings, which
// reads the table back, so recording must come first. An object without a record has the defaults.
struct Settings {
    details::SchedPrio prio{SCHED_OTHER, 0};  // SCHED_NORMAL
    bool requestingSid = false;
};

// Settings by object. A record keeps its object's count block alive, so the block tells the
// object from a later one at the same address: a dead object's record is not the new one's.
class SettingsTable {
public:
    Settings get(const IBase* service) {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mRecords.find(service);
        // Uses find, not operator[], so that asking about an object adds no record; a record left
        // by a dead object counts as none.
        if (it == mRecords.end() || !isOf(it->second, service)) return {};
        return it->second.settings;
    }

    template <typename Change>
    void update(const sp<IBase>& service, Change change) {
        std::lock_guard<std::mutex> lock(mMutex);
        Record& record = mRecords[service.get()];
        // A new or stale record starts again from the defaults, so setting one field never brings
        // in the other from an earlier object at this address.
        if (!isOf(record, service.get())) record = Record{service, {}};
        change(&record.settings);
    }

private:
    struct Record {
        wp<IBase> object;
        Settings settings;
    };
    static bool isOf(const Record& record, const IBase* service) {
        return record.object.unsafe_get() == service &&
               record.object.get_refs() == service->getWeakRefs();
    }

    std::mutex mMutex;
    std::map<const IBase*, Record> mRecords;
};

SettingsTable& table() {
    static auto* settings = new SettingsTable();  // never destroyed: stubs may go at exit
    return *settings;
}

bool validPolicy(int policy, int priority) {
    switch (policy) {
        case SCHED_OTHER:
            // Nice values here, real-time priorities below: 0 passes for SCHED_OTHER but is
            // refused for SCHED_FIFO and SCHED_RR.
            return priority >= -20 && priority <= 19;
        case SCHED_FIFO:
        case SCHED_RR:
            return priority >= 1 && priority <= 99;
        default:
            return false;
    }
}

// A stub that already serves the object takes the change too.
void updateLiveStub(const IBase* service) {
    // Null when the object has no stub or its stub is gone; otherwise the strong reference holds
    // the stub while it is changed.
    sp<BHwBinder> stub = details::gBnMap.get(service, nullptr).promote();
    if (stub != nullptr) details::applyServeSettings(service, stub.get());
}

}  // namespace

namespace details {

void applyServeSettings(const IBase* service, BHwBinder* stub) {
    Settings settings = table().get(service);
    stub->setMinSchedulingPolicy(settings.prio.sched_policy, settings.prio.prio);
    stub->setRequestingSid(settings.requestingSid);
}

SchedPrio getMinSchedulerPolicy(const sp<IBase>& service) {
    return table().get(service.get()).prio;
}

bool getRequestingSid(const sp<IBase>& service) {
    return table().get(service.get()).requestingSid;
}

}  // namespace details

bool setMinSchedulerPolicy(const sp<IBase>& service, int policy, int priority) {
    // A remote object is served by a stub in another process, which this table does not reach.
    if (service == nullptr || service->isRemote()) return false;
    if (!validPolicy(policy, priority)) {
        ALOGE("refusing scheduling policy %d with priority %d", policy, priority);
        return false;
    }
    table().update(service, [&](Settings* s) { s->prio = {policy, priority}; });
    updateLiveStub(service.get());
    return true;
}

bool setRequestingSid(const sp<IBase>& service, bool requesting) {
    if (service == nullptr || service->isRemote()) return false;
    table().update(service, [&](Settings* s) { s->requestingSid = requesting; });
    updateLiveStub(service.get());
    return true;
}

}  // namespace android::hardware
