// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the interface tests share: a recorder of instrumentation events and trace sections, a way
// to give any proxy, stub or wrapper callbacks, and a scriptable implementation.

#include <android/hardware/zorva/1.0/IZorva.h>
#include <cutils/trace.h>
#include <hidl/HidlInternal.h>

#include <functional>
#include <string>
#include <vector>

namespace zorva_test {

using ::android::hardware::details::HidlInstrumentor;

// Sets the protected instrumentation state of any instrumentor, as a configuration would.
struct InstrumentorAccess : HidlInstrumentor {
    static void set(HidlInstrumentor& target, bool enabled,
                    std::vector<InstrumentationCallback> callbacks) {
        target.*(&InstrumentorAccess::mEnableInstrumentation) = enabled;
        target.*(&InstrumentorAccess::mInstrumentationCallbacks) = std::move(callbacks);
    }
    static void setEnabled(HidlInstrumentor& target, bool enabled) {
        target.*(&InstrumentorAccess::mEnableInstrumentation) = enabled;
    }
};

// One line per observation, in order: "cb1 ENTRY pkg/ver/iface/method n=2", "impl SetAppFlag",
// "begin LABEL", "end", "caller cb". Tests compare whole sequences.
class Journal {
public:
    void add(std::string line) { mLines.push_back(std::move(line)); }
    const std::vector<std::string>& lines() const { return mLines; }
    void clear() { mLines.clear(); }

    // A callback that records its events under the given name; argument vectors are kept by size.
    HidlInstrumentor::InstrumentationCallback callback(const std::string& who);

    // The argument vectors the callbacks saw, in order (only valid during the batch: tests copy
    // what the pointers designate inside the callback, via the inspector).
    std::function<void(HidlInstrumentor::InstrumentationEvent, const std::vector<void*>&)>
            inspector;

private:
    std::vector<std::string> mLines;
};

const char* eventName(HidlInstrumentor::InstrumentationEvent event);

// An implementation that writes each call into the journal and does what the test scripts.
struct FakeZorva : ::android::hardware::zorva::V1_0::IZorva {
    using hidl_handle = ::android::hardware::hidl_handle;
    using hidl_string = ::android::hardware::hidl_string;
    template <typename T>
    using Return = ::android::hardware::Return<T>;

    explicit FakeZorva(Journal* journal) : mJournal(journal) {}

    Return<void> SetAppFlag(const hidl_string& name, const hidl_handle& fd) override {
        mJournal->add(std::string("impl SetAppFlag ") + name.c_str());
        return onSet ? onSet(name, fd) : ::android::hardware::Void();
    }
    Return<void> GetAppFlag(const hidl_string& name, GetAppFlag_cb cb) override {
        mJournal->add(std::string("impl GetAppFlag ") + name.c_str());
        if (onGet) return onGet(name, cb);
        cb(0, hidl_handle());
        return ::android::hardware::Void();
    }
    Return<void> notifySyspropsChanged() override {
        mJournal->add("impl notifySyspropsChanged");
        return ::android::hardware::Void();
    }
    Return<void> setHALInstrumentation() override {
        mJournal->add("impl setHALInstrumentation");
        return ::android::hardware::Void();
    }

    std::function<Return<void>(const hidl_string&, const hidl_handle&)> onSet;
    std::function<Return<void>(const hidl_string&, GetAppFlag_cb)> onGet;

private:
    Journal* mJournal;
};

// The library under test writes its sections here instead of to libcutils' trace file (the test
// executable exports replacements for the begin and end calls), and a test sets the enabled tags
// itself, so that it can switch them between a begin and an end.
inline void setTraceTags(uint64_t tags) {
    __atomic_store_n(&atrace_enabled_tags, tags, __ATOMIC_RELAXED);
}
extern Journal* gTraceJournal;
constexpr uint64_t kHalTag = 1 << 11;

}  // namespace zorva_test
