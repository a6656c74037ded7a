// SPDX-License-Identifier: Apache-2.0
#include <hidl/HidlBinderSupport.h>

namespace android::hardware {

namespace details {

// Moves strings, handles, string vectors and call statuses in and out of a parcel. An embedded
// value's record lies in a parent buffer, and what it points at is a child tied to the pointer
// field at parentOffset plus that field's offset. Reads must follow the order of the writes. A
// record that has been read points at data the parcel holds, so markNotOwning clears its owning
// flag.
void markNotOwning(const void* record, size_t ownsOffset) {
    // The record sits in the parcel's own (writable) storage.
    memset(const_cast<uint8_t*>(static_cast<const uint8_t*>(record)) + ownsOffset, 0, 1);
}

}  // namespace details

namespace {
constexpr size_t kHandleOwnsOffset = 8;  // {8-byte pointer, bool owns}
}  // namespace

status_t readEmbeddedFromParcel(const hidl_string& string, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset) {
    size_t handle;
    const void* out;
    const size_t length = string.size();
    // One byte more than the length, for the terminator that the writer sends too.
    status_t err = parcel.readEmbeddedBuffer(length + 1, &handle, parentHandle,
                                             parentOffset + hidl_string::kOffsetOfBuffer, &out);
    if (err != OK) return err;
    // The record came from the sender, so its length is checked against the text: for length 3,
    // the fourth byte must be zero. Without this, c_str() could run past the buffer.
    if (static_cast<const char*>(out)[length] != '\0') return BAD_VALUE;
    details::markNotOwning(&string, details::kRecordOwnsOffset);
    return OK;
}

status_t writeEmbeddedToParcel(const hidl_string& string, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset) {
    size_t handle;
    return parcel->writeEmbeddedBuffer(string.c_str(), string.size() + 1, &handle, parentHandle,
                                       parentOffset + hidl_string::kOffsetOfBuffer);
}

status_t readEmbeddedFromParcel(const hidl_handle& handle, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset) {
    const native_handle_t* out;
    status_t err = parcel.readNullableEmbeddedNativeHandle(
            parentHandle, parentOffset + hidl_handle::kOffsetOfNativeHandle, &out);
    if (err == OK) details::markNotOwning(&handle, kHandleOwnsOffset);
    return err;
}

status_t writeEmbeddedToParcel(const hidl_handle& handle, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset) {
    return parcel->writeEmbeddedNativeHandle(handle.getNativeHandle(), parentHandle,
                                             parentOffset + hidl_handle::kOffsetOfNativeHandle);
}

status_t readEmbeddedFromParcel(const hidl_vec<hidl_string>& vec, const Parcel& parcel,
                                size_t parentHandle, size_t parentOffset) {
    size_t child;
    status_t err = readEmbeddedFromParcel(vec, parcel, parentHandle, parentOffset, &child);
    // The child handle names the buffer of string records, in which string i starts at i times the
    // record size. With 16-byte records, the third is at offset 32. The first failure ends the
    // loop.
    for (size_t i = 0; err == OK && i < vec.size(); ++i) {
        err = readEmbeddedFromParcel(vec[i], parcel, child, i * sizeof(hidl_string));
    }
    return err;
}

status_t writeEmbeddedToParcel(const hidl_vec<hidl_string>& vec, Parcel* parcel,
                               size_t parentHandle, size_t parentOffset) {
    size_t child;
    status_t err = writeEmbeddedToParcel(vec, parcel, parentHandle, parentOffset, &child);
    // The same order as the reading loop: first the vector's elements, then each string's text by
    // index.
    for (size_t i = 0; err == OK && i < vec.size(); ++i) {
        err = writeEmbeddedToParcel(vec[i], parcel, child, i * sizeof(hidl_string));
    }
    return err;
}

namespace {

// Lists the failures that may arrive from another process; an unlisted code makes the whole status
// invalid. EX_NONE is absent because readFromParcel deals with it before asking.
bool knownException(int32_t code) {
    switch (code) {
        case Status::EX_SECURITY:
        case Status::EX_BAD_PARCELABLE:
        case Status::EX_ILLEGAL_ARGUMENT:
        case Status::EX_NULL_POINTER:
        case Status::EX_ILLEGAL_STATE:
        case Status::EX_NETWORK_MAIN_THREAD:
        case Status::EX_UNSUPPORTED_OPERATION:
        case Status::EX_TRANSACTION_FAILED:
            return true;
        default:
            return false;
    }
}

}  // namespace

status_t writeToParcel(const Status& status, Parcel* parcel) {
    status_t err = parcel->writeInt32(status.exceptionCode());
    // Success is the exception code alone. A failure goes on with the transaction error, the
    // message length and the message with its terminator, and readFromParcel expects exactly that.
    if (err != OK || status.isOk()) return err;
    const std::string& message = status.exceptionMessage();
    size_t handle;
    if ((err = parcel->writeInt32(status.transactionError())) != OK ||
        (err = parcel->writeUint32(static_cast<uint32_t>(message.size()))) != OK) {
        return err;
    }
    return parcel->writeBuffer(message.c_str(), message.size() + 1, &handle);
}

status_t readFromParcel(Status* status, const Parcel& parcel) {
    int32_t exception;
    if (status_t err = parcel.readInt32(&exception); err != OK) return err;
    if (exception == Status::EX_NONE) {
        *status = Status::ok();
        return OK;
    }
    int32_t error;
    uint32_t length;
    if (!knownException(exception) || parcel.readInt32(&error) != OK ||
        parcel.readUint32(&length) != OK) {
        return BAD_VALUE;
    }
    size_t handle;
    const void* text;
    // Widened before adding one: with a 64-bit size_t, a length of 4294967295 asks for 4294967296
    // bytes, where 32-bit arithmetic would wrap to 0.
    if (parcel.readBuffer(size_t{length} + 1, &handle, &text) != OK ||
        static_cast<const char*>(text)[length] != '\0') {
        return BAD_VALUE;
    }
    if (exception == Status::EX_TRANSACTION_FAILED) {
        // A failed transaction must name an error; with OK here, the failure would turn into a
        // success. The message has been read and checked by now, but this kind of status is
        // rebuilt from the error alone.
        if (error == OK) return BAD_VALUE;
        *status = Status::fromStatusT(error);
    } else {
        *status = Status::fromExceptionCode(exception, static_cast<const char*>(text));
    }
    return OK;
}

}  // namespace android::hardware
