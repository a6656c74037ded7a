// SPDX-License-Identifier: Apache-2.0
// Every read of a parcel that arrived from another process, in an order the input chooses.
//
// Input: u8 number of reads, then 4 bytes a read {what, parent, offset/8, size/8}, then the
// received parcel (ReceivedParcel.h).
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/IBinder.h>
#include <stdint.h>
#include <stdlib.h>

#include "FuzzInput.h"
#include "ReceivedParcel.h"

using namespace android;
using namespace android::hardware;
using namespace zorva_fuzz;

namespace {

// Four single bytes leave no padding, so the struct is exactly the 4 bytes a read takes in the
// input. The seed writer pushes the same four in this order, so a change here has to be made there
// too.
struct Read {
    uint8_t what;
    uint8_t parent;  // 0xff: none
    uint8_t offset;  // in 8-byte steps
    uint8_t size;    // in 8-byte steps; 0xff: a hidl_string record
};

// 0xff becomes SIZE_MAX rather than 255, so that it cannot name a real parent; 0 to 254 pass
// through unchanged.
size_t parentOf(const Read& read) {
    return read.parent == 0xff ? SIZE_MAX : read.parent;
}

// A size byte of 3 asks for 24 bytes, 0 for none, and 0xfe for 2032. The record size has its own
// code so that a read can match a hidl_string exactly.
size_t sizeOf(const Read& read) {
    return read.size == 0xff ? sizeof(hidl_string) : size_t{read.size} * 8;
}

// T is deduced from the reader's signature, so callers pass just the method. The value is never
// looked at, so it needs no initial value even when the read fails.
template <typename T>
void scalar(const Parcel& parcel, status_t (Parcel::*reader)(T*) const) {
    T value;
    (void)(parcel.*reader)(&value);
}

// Kinds 8 to 11. The handle a read returns is dropped: embedded reads take their parent from the
// input instead, so they can name one that does not fit.
void buffer(const Parcel& parcel, const Read& read) {
    size_t handle = 0;
    const void* out = nullptr;
    status_t err;
    switch (read.what) {
        case 8:
            err = parcel.readBuffer(sizeOf(read), &handle, &out);
            break;
        case 9:
            err = parcel.readNullableBuffer(sizeOf(read), &handle, &out);
            break;
        case 10:
            err = parcel.readEmbeddedBuffer(sizeOf(read), &handle, parentOf(read), read.offset * 8,
                                            &out);
            break;
        default:
            err = parcel.readNullableEmbeddedBuffer(sizeOf(read), &handle, parentOf(read),
                                                    read.offset * 8, &out);
            break;
    }
    // The nullable readers may report OK with no buffer, hence the null test. The size touched is
    // the size that was asked for.
    if (err == OK && out != nullptr) touch(out, sizeOf(read));
}

// Kinds 12 to 15. The readers lend the handle, so nothing is closed or freed here.
void handle(const ReceivedParcel& received, const Parcel& parcel, const Read& read) {
    const native_handle_t* out = nullptr;
    status_t err;
    switch (read.what) {
        case 12:
            err = parcel.readNativeHandleNoDup(&out);
            break;
        case 13:
            err = parcel.readNullableNativeHandleNoDup(&out);
            break;
        case 14:
            err = parcel.readEmbeddedNativeHandle(parentOf(read), read.offset * 8, &out);
            break;
        default:
            err = parcel.readNullableEmbeddedNativeHandle(parentOf(read), read.offset * 8, &out);
            break;
    }
    // Unlike in buffer, a null result is passed on too, since a nullable reader can return OK
    // without a handle.
    if (err == OK) received.checkHandle(out);
}

// What a stub does with a record it read: fix up the children hung under it.
void embedded(const ReceivedParcel& received, const Parcel& parcel, const Read& read) {
    size_t handle = 0;
    const void* record = nullptr;
    if (read.what == 19) {
        if (parcel.readBuffer(sizeof(hidl_string), &handle, &record) != OK) return;
        const auto* string = static_cast<const hidl_string*>(record);
        // The record's own pointer came with the message, so it is followed only after this call
        // returned OK. The handle from readBuffer names the record as parent, and 0 is the offset
        // of the string in it.
        if (readEmbeddedFromParcel(*string, parcel, handle, 0) == OK) {
            // One byte more than the size takes in the closing NUL: an 11-character string is
            // touched over 12 bytes.
            touch(string->c_str(), string->size() + 1);
        }
    } else if (read.what == 20) {
        if (parcel.readBuffer(sizeof(hidl_handle), &handle, &record) != OK) return;
        const auto* native = static_cast<const hidl_handle*>(record);
        if (readEmbeddedFromParcel(*native, parcel, handle, 0) == OK) {
            received.checkHandle(native->getNativeHandle());
        }
    } else if (read.what == 21) {
        // A Status is read straight from the current position, without a parent record to fix up.
        Status status;
        (void)readFromParcel(&status, parcel);
    } else {
        if (parcel.readBuffer(sizeof(hidl_vec<hidl_string>), &handle, &record) != OK) return;
        const auto* vec = static_cast<const hidl_vec<hidl_string>*>(record);
        if (readEmbeddedFromParcel(*vec, parcel, handle, 0) == OK) {
            // Each element carries a pointer of its own, so the loop has to wait for the fix-up as
            // well. An empty vec touches nothing.
            for (const hidl_string& s : *vec) touch(s.c_str(), s.size() + 1);
        }
    }
}

// Expects kinds 0 to 22; 19 to 22 fall to the default. The reads share one parcel, so what one
// finds depends on where the earlier ones left the position.
void perform(const ReceivedParcel& received, const Parcel& parcel, const Read& read) {
    switch (read.what) {
        case 0:
            return scalar(parcel, &Parcel::readInt8);
        case 1:
            return scalar(parcel, &Parcel::readUint16);
        case 2:
            return scalar(parcel, &Parcel::readInt32);
        case 3:
            return scalar(parcel, &Parcel::readUint64);
        case 4:
            return scalar(parcel, &Parcel::readFloat);
        case 5:
            return scalar(parcel, &Parcel::readDouble);
        case 6:
            return scalar(parcel, &Parcel::readBool);
        case 7:
            (void)parcel.enforceInterface("android.hardware.zorva@1.0::IZorva");
            return;
        case 8:
        case 9:
        case 10:
        case 11:
            return buffer(parcel, read);
        case 12:
        case 13:
        case 14:
        case 15:
            return handle(received, parcel, read);
        case 16:
        case 17: {
            sp<IBinder> binder;
            status_t err = read.what == 16 ? parcel.readStrongBinder(&binder)
                                           : parcel.readNullableStrongBinder(&binder);
            // The plain reader must not report OK with a null binder; that answer is allowed to
            // kind 17 alone.
            if (err == OK && read.what == 16 && binder == nullptr) abort();
            return;
        }
        case 18:
            // Moves the position instead of reading: offset 0 goes back to the start, so items can
            // be read twice, and 255 goes to byte 2040.
            parcel.setDataPosition(size_t{read.offset} * 8);
            return;
        default:
            return embedded(received, parcel, read);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    std::vector<Read> reads(input.take<uint8_t>());
    for (Read& read : reads) {
        read = input.take<Read>();
        // Keeps the kind within perform's 0 to 22, so a byte of 30 becomes 7. A new kind needs
        // this number raised with it.
        read.what %= 23;
    }
    // Built after the reads are taken, because the parcel is spelled by the input that follows
    // them.
    ReceivedParcel received(input);
    for (const Read& read : reads) perform(received, received.parcel(), read);
    return 0;
}
