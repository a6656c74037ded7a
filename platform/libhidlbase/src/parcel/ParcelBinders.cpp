// SPDX-License-Identifier: Apache-2.0
#include <hwbinder/IBinder.h>
#include <hwbinder/Parcel.h>
#include <string.h>

#include "BinderSource.h"
#include "MessageFormat.h"
#include "Parcel.h"

namespace android::hardware {

using namespace details;

// Carries binders beside the parcel's bytes: an item holds only flags and an index into the object
// table, and the table holds the references. Writing appends to both, so the first binder gets
// index 0 and the next 1; a null takes no table entry. Reading looks the index up and, for an
// entry still empty, asks the binder source.
status_t Parcel::writeStrongBinder(const sp<IBinder>& val) {
    BinderItem item{val == nullptr ? kItemNull : 0, 0};
    if (val != nullptr) {
        std::vector<sp<IBinder>>& objects = extra().objects;
        item.index = static_cast<uint32_t>(objects.size());
        objects.push_back(val);
    }
    appendItem(kItemBinder, &item, sizeof(item), nullptr, 0);
    return OK;
}

status_t Parcel::readBinderItem(bool nullable, sp<IBinder>* val) const {
    if (val == nullptr) return BAD_VALUE;
    Item item;
    if (status_t err = peekItem(kItemBinder, &item); err != OK) return err;
    BinderItem binder;
    if (item.size != sizeof(binder)) return BAD_VALUE;
    memcpy(&binder, item.payload, sizeof(binder));
    if (binder.flags == kItemNull) {
        // Returns before consume, so the position stays on the item.
        if (!nullable) return UNEXPECTED_NULL;
        *val = nullptr;
    } else if (binder.flags != 0 || mExtra == nullptr || binder.index >= mExtra->objects.size()) {
        return BAD_VALUE;
    } else {
        // A reference to the table's slot, not a copy: what resolve returns is kept there, and a
        // second read finds it.
        sp<IBinder>& object = mExtra->objects[binder.index];
        // A reference that arrived becomes an object when it is first read.
        if (object == nullptr && mExtra->binderSource != nullptr) {
            object = mExtra->binderSource->resolve(binder.index);
        }
        if (object == nullptr) return BAD_VALUE;
        *val = object;
    }
    consume(item);
    return OK;
}

status_t Parcel::readStrongBinder(sp<IBinder>* val) const {
    return readBinderItem(false, val);
}

status_t Parcel::readNullableStrongBinder(sp<IBinder>* val) const {
    return readBinderItem(true, val);
}

}  // namespace android::hardware
