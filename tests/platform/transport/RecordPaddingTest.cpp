// SPDX-License-Identifier: Apache-2.0
// Records go into a parcel as their raw bytes, padding included: the padding must be zero, not
// whatever the writing process had in that memory, or every message would hand the peer a
// few bytes of it.
#include <gtest/gtest.h>
#include <hidl/HidlSupport.h>
#include <hwbinder/Parcel.h>

#include <algorithm>
#include <new>

#include "manager/ManagerWire.h"
#include "support/ParcelValues.h"

namespace {

using namespace android;
using namespace android::hardware;
using android::hidl::manager::V1_0::DebugInfoList;
using android::hidl::manager::V1_0::IServiceManager;

constexpr uint8_t kStale = 0xa5;  // what the memory held before the records were made there

// Storage for n records of T that held stale bytes before they were constructed in it.
template <typename T>
struct StaleStorage {
    explicit StaleStorage(size_t n) : bytes(new uint8_t[n * sizeof(T)]), count(n) {
        std::fill(bytes, bytes + n * sizeof(T), kStale);
    }
    ~StaleStorage() {
        for (size_t i = 0; i < count; ++i) at(i)->~T();
        delete[] bytes;
    }
    T* at(size_t i) { return reinterpret_cast<T*>(bytes + i * sizeof(T)); }
    uint8_t* bytes;
    size_t count;
};

bool carriesStaleBytes(const Parcel& parcel) {
    return std::find(parcel.data(), parcel.data() + parcel.dataSize(), kStale) !=
           parcel.data() + parcel.dataSize();
}

TEST(RecordPaddingTest, RecordsCarryNoneOfTheWritersMemory) {
    StaleStorage<hidl_string> strings(2);
    new (strings.at(0)) hidl_string("camera.flag");
    new (strings.at(1)) hidl_string("second");
    StaleStorage<hidl_vec<hidl_string>> vec(1);
    new (vec.at(0)) hidl_vec<hidl_string>();
    vec.at(0)->setToExternal(strings.at(0), 2);
    StaleStorage<IServiceManager::InstanceDebugInfo> infos(1);
    new (infos.at(0))
            IServiceManager::InstanceDebugInfo{"android.hardware.zorva@1.0::IZorva", "default", 42};
    StaleStorage<DebugInfoList> list(1);
    new (list.at(0)) DebugInfoList();
    list.at(0)->setToExternal(infos.at(0), 1);

    Parcel string, strings2, dump;
    ASSERT_EQ(details::writeString(&string, *strings.at(0)), OK);
    ASSERT_EQ(details::writeStringVec(&strings2, *vec.at(0)), OK);
    ASSERT_EQ(android::hidl::manager::V1_0::writeDebugInfoList(&dump, *list.at(0)), OK);
    EXPECT_FALSE(carriesStaleBytes(string)) << "hidl_string";
    EXPECT_FALSE(carriesStaleBytes(strings2)) << "hidl_vec<hidl_string>";
    EXPECT_FALSE(carriesStaleBytes(dump)) << "InstanceDebugInfo";
}

// A hidl_handle is 16 bytes, the pointer first: after the pointer and its ownership flag, the
// seven bytes of padding are zero however it was made.
TEST(RecordPaddingTest, HandleRecordsCarryNoneOfTheWritersMemory) {
    native_handle_t* native = native_handle_create(0, 1);
    ASSERT_NE(native, nullptr);
    {
        StaleStorage<hidl_handle> handles(3);
        new (handles.at(0)) hidl_handle();
        new (handles.at(1)) hidl_handle(native);
        new (handles.at(2)) hidl_handle(*handles.at(1));
        for (size_t i = 0; i < handles.count; ++i) {
            const uint8_t* record = handles.bytes + i * sizeof(hidl_handle);
            const uint8_t* end = record + sizeof(hidl_handle);
            EXPECT_EQ(std::find(record + sizeof(void*), end, kStale), end) << "handle " << i;
        }
        EXPECT_EQ(*reinterpret_cast<const native_handle_t* const*>(handles.at(1)), native)
                << "the pointer comes first";
    }
    native_handle_delete(native);
}

}  // namespace
