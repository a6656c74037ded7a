// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Binder.h>
#include <hwbinder/Parcel.h>
#include <string.h>
#include <unistd.h>

#include <functional>

#include "parcel/ParcelWire.h"
#include "TestSupport.h"

namespace zorva_test {
namespace {

using namespace android;
using namespace android::hardware;
using details::ParcelWire;
using details::UniqueFd;

// What arrives from a peer: the bytes as they are, `fds` fresh descriptors, the binder table.
void receive(Parcel* parcel, std::vector<uint8_t> bytes, size_t fds = 0,
             std::vector<sp<IBinder>> objects = {}) {
    // The descriptors are real ones, opened on /dev/null, so a test that compares countFds before
    // and after can tell whether the parcel closed what it was handed. Bytes, descriptors and
    // binders are all moved in, so the caller keeps none of them.
    std::vector<UniqueFd> owned;
    for (size_t i = 0; i < fds; ++i) owned.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ParcelWire::adopt(parcel, std::move(bytes), std::move(owned), std::move(objects));
}

// Copies the bytes alone. Descriptors and binders of the written parcel do not come along, so a
// test passes receive() the number of descriptors it needs, and it can corrupt the copy without
// touching the writer.
std::vector<uint8_t> bytesOf(const Parcel& parcel) {
    return std::vector<uint8_t>(parcel.data(), parcel.data() + parcel.dataSize());
}

// The memcpy allows an offset of any alignment, but nothing checks the range: offset + sizeof(T)
// must lie within the bytes. Callers spell out T because it sets how many bytes are overwritten; a
// plain literal would write four bytes into an eight-byte field.
template <typename T>
void poke(std::vector<uint8_t>* bytes, size_t offset, T value) {
    memcpy(bytes->data() + offset, &value, sizeof(value));
}

// Offsets inside items (see the format at the top of Parcel.cpp).
constexpr size_t kPayload = 8;
// Counted from the start of the item: 8 + 16 = 24 here. To reach a field of a later item, a row
// first adds the sizes of the items before it.
constexpr size_t kBufferParentOffset = kPayload + 16;
constexpr size_t kBufferLength = kPayload + 24;
// The two counts lie side by side as 32-bit values, at 12 and 16 from the start of the item, so a
// row can break one and leave the other as written.
constexpr size_t kHandleNumFds = kPayload + 4;
constexpr size_t kHandleNumInts = kPayload + 8;
// The variable part starts at 40 and holds the ints, then one 32-bit index per descriptor.
// writeHandles() gives each handle one int, so its first index is at kHandleTail + 4 = 44.
constexpr size_t kHandleTail = kPayload + 32;

// Sixteen bytes with fields at 0 and 8, the two offsets a child can name. The rows below use 16 as
// an offset outside the record and 4 as a misaligned one.
struct Record {  // a parent with two pointer fields
    uint64_t first;
    uint64_t second;
};

// Items have to be read in the order they were written, since each read takes the next one.
TEST(ParcelTest, ScalarsTokenAndBuffersRoundTrip) {
    Parcel p;
    p.writeInterfaceToken("a.b@1.0::IC");
    p.writeInt8(-3);
    p.writeUint16(65535);
    p.writeInt32(-7);
    p.writeUint64(UINT64_MAX);
    p.writeFloat(1.5f);
    p.writeDouble(-2.25);
    p.writeBool(true);
    size_t handle;
    // The values are not zero so that the reader can see the difference: `second` holds 2 here,
    // and must arrive as 0 because a child is embedded at offset 8.
    Record record{1, 2};
    ASSERT_EQ(p.writeBuffer(&record, sizeof(record), &handle), OK);
    // Buffers are numbered in the order written, parent 0 and child 1. A child names its parent by
    // that number and the pointer field by its offset.
    EXPECT_EQ(handle, 0u);
    char child[] = "child";
    size_t childHandle;
    ASSERT_EQ(p.writeEmbeddedBuffer(child, sizeof(child), &childHandle, handle, 8), OK);
    EXPECT_EQ(childHandle, 1u);

    Parcel in;
    receive(&in, bytesOf(p));
    // The wrong name is tried first on purpose: a failed check must leave the token unread, or the
    // right name could not match after it.
    EXPECT_FALSE(in.enforceInterface("a.b@1.0::ID"));
    EXPECT_TRUE(in.enforceInterface("a.b@1.0::IC"));
    int8_t i8;
    uint16_t u16;
    int32_t i32;
    uint64_t u64;
    float f;
    double d;
    bool b;
    EXPECT_EQ(in.readInt8(&i8), OK);
    EXPECT_EQ(in.readUint16(&u16), OK);
    EXPECT_EQ(in.readInt32(&i32), OK);
    EXPECT_EQ(in.readUint64(&u64), OK);
    EXPECT_EQ(in.readFloat(&f), OK);
    EXPECT_EQ(in.readDouble(&d), OK);
    EXPECT_EQ(in.readBool(&b), OK);
    EXPECT_EQ(i8, -3);
    EXPECT_EQ(u16, 65535);
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_TRUE(b);
    const void* parent;
    const void* text;
    // The parent comes first, because reading the child fills in a pointer field inside it.
    ASSERT_EQ(in.readBuffer(sizeof(Record), &handle, &parent), OK);
    EXPECT_EQ(static_cast<const Record*>(parent)->second, 0u) << "our pointer must not travel";
    ASSERT_EQ(in.readEmbeddedBuffer(sizeof(child), &childHandle, handle, 8, &text), OK);
    EXPECT_STREQ(static_cast<const char*>(text), "child");
    // Reading the child has turned the 0 in `second` into the child's address on this side.
    EXPECT_EQ(reinterpret_cast<const void*>(static_cast<const Record*>(parent)->second), text);
    // The text lies inside the parcel's own bytes and was not copied out, so these pointers last
    // no longer than the parcel's data.
    EXPECT_GE(static_cast<const uint8_t*>(text), in.data());
    EXPECT_LT(static_cast<const uint8_t*>(text), in.data() + in.dataSize());
    // Everything written has been consumed; one more read finds the end, not leftover bytes.
    EXPECT_EQ(in.readInt32(&i32), NOT_ENOUGH_DATA);
}

TEST(ParcelTest, HidlTypesReadInPlace) {
    struct Value {
        hidl_string name;
        hidl_vec<hidl_string> tags;
        hidl_handle handle;
    };
    // The empty third tag checks that a string of length zero still travels as an element of the
    // vector and is not taken for a missing one.
    Value value;
    value.name = "deposit";
    value.tags = hidl_vec<hidl_string>{"a", "bc", ""};
    // One descriptor and two ints: data[0] is the descriptor, data[1] and data[2] are the ints.
    // Descriptor 0 is merely recorded in the parcel, neither duplicated nor closed.
    native_handle_t* nh = native_handle_create(1, 2);
    nh->data[0] = 0;
    nh->data[1] = 5;
    nh->data[2] = 6;
    // setTo() does not take ownership by default, so this test still has to free `nh` at its end.
    value.handle.setTo(nh);
    Parcel p;
    size_t handle;
    // The record goes first as one flat block. Each member that points elsewhere then follows as a
    // child, tied to the record by `handle` and the member's offset.
    ASSERT_EQ(p.writeBuffer(&value, sizeof(value), &handle), OK);
    ASSERT_EQ(writeEmbeddedToParcel(value.name, &p, handle, offsetof(Value, name)), OK);
    ASSERT_EQ(writeEmbeddedToParcel(value.tags, &p, handle, offsetof(Value, tags)), OK);
    ASSERT_EQ(writeEmbeddedToParcel(value.handle, &p, handle, offsetof(Value, handle)), OK);
    ASSERT_EQ(writeToParcel(Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "why"), &p), OK);

    Parcel in;
    // One descriptor, to match the one the handle names; with none, reading the handle would be
    // refused.
    receive(&in, bytesOf(p), 1);
    const void* out;
    ASSERT_EQ(in.readBuffer(sizeof(Value), &handle, &out), OK);
    // This refers to the record inside the parcel. Its members are usable only after their
    // embedded reads below have restored the pointers, which change under this const reference.
    const Value& read = *static_cast<const Value*>(out);
    ASSERT_EQ(readEmbeddedFromParcel(read.name, in, handle, offsetof(Value, name)), OK);
    ASSERT_EQ(readEmbeddedFromParcel(read.tags, in, handle, offsetof(Value, tags)), OK);
    ASSERT_EQ(readEmbeddedFromParcel(read.handle, in, handle, offsetof(Value, handle)), OK);
    EXPECT_EQ(read.name, "deposit");
    ASSERT_EQ(read.tags.size(), 3u);
    EXPECT_EQ(read.tags[1], "bc");
    EXPECT_EQ(read.tags[2], "");
    ASSERT_NE(read.handle.getNativeHandle(), nullptr);
    EXPECT_EQ(read.handle->numInts, 2);
    EXPECT_EQ(read.handle->data[2], 6);
    // The string's characters are in the parcel too, not in a copy on the heap.
    EXPECT_GE(reinterpret_cast<const uint8_t*>(read.name.c_str()), in.data());
    Status status;
    ASSERT_EQ(readFromParcel(&status, in), OK);
    EXPECT_EQ(status.exceptionCode(), Status::EX_ILLEGAL_STATE);
    EXPECT_EQ(status.exceptionMessage(), "why");
    // Copies of records read in place are independent: destroying them frees nothing of ours.
    hidl_string copy = read.name;
    EXPECT_EQ(copy, "deposit");
    // Frees the structure without closing descriptor 0, which this test did not open.
    native_handle_delete(nh);
}

TEST(ParcelTest, HandlesAndBindersReadBackInTheWritingProcess) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    native_handle_t* nh = native_handle_create(2, 0);
    nh->data[0] = fds[0];
    nh->data[1] = fds[1];
    sp<IBinder> object = new BHwBinder();
    // Taken once the pipe is open, so both of its ends are part of the count expected after the
    // parcel is gone.
    size_t before = countFds(getpid());
    {
        // The inner scope destroys the parcel before the descriptors are counted again.
        Parcel p;
        ASSERT_EQ(p.writeNativeHandleNoDup(nh), OK);
        ASSERT_EQ(p.writeStrongBinder(object), OK);
        ASSERT_EQ(p.writeStrongBinder(nullptr), OK);
        const native_handle_t* read;
        ASSERT_EQ(p.readNativeHandleNoDup(&read), OK);
        EXPECT_EQ(read->data[1], fds[1]) << "NoDup records, it does not duplicate";
        sp<IBinder> same, none;
        ASSERT_EQ(p.readStrongBinder(&same), OK);
        EXPECT_EQ(same, object);
        // A single null binder was written, so this refused read must leave the position where it
        // is for the nullable read below to find the same item.
        EXPECT_EQ(p.readStrongBinder(&none), UNEXPECTED_NULL);
        EXPECT_EQ(p.readNullableStrongBinder(&none), OK);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(countFds(getpid()), before) << "a written parcel does not own the descriptors";
    // The parcel left both ends open, so closing them is up to this test; deleting the handle
    // afterwards frees just its memory.
    native_handle_close(nh);
    native_handle_delete(nh);
}

// One malformed input a reader must refuse.
struct HostileRead {
    // Printed through SCOPED_TRACE, so a failure names the row.
    const char* guards;
    std::function<void(Parcel*)> write;
    // Changes the bytes of a well-formed parcel between writing and receiving. Null when the
    // written bytes are already what the reader must refuse.
    std::function<void(std::vector<uint8_t>*)> corrupt;
    // How many descriptors arrive with the bytes, whatever number the handles in them name.
    size_t fds;
    std::function<status_t(const Parcel&)> read;
    status_t expected;
};

// Takes the child's parent from the buffer just read, so what is left for a row to vary is the
// size and the offset the reader asks for. An error from the parent is returned as it is.
status_t readParentThenChild(const Parcel& in, size_t childSize, size_t offset) {
    size_t handle, child;
    const void* out;
    if (status_t err = in.readBuffer(sizeof(Record), &handle, &out); err != OK) return err;
    return in.readEmbeddedBuffer(childSize, &child, handle, offset, &out);
}

// Each child is "abc" with its NUL, four bytes. An empty list leaves a parent on its own, for the
// rows that need just one buffer.
void writeParentAndChildren(Parcel* p, std::initializer_list<size_t> offsets) {
    Record record{};
    size_t handle, child;
    p->writeBuffer(&record, sizeof(record), &handle);
    for (size_t offset : offsets) p->writeEmbeddedBuffer("abc", 4, &child, handle, offset);
}

status_t readInt32Item(const Parcel& in) {
    int32_t value;
    return in.readInt32(&value);
}

status_t readHandle(const Parcel& in) {
    const native_handle_t* handle;
    return in.readNativeHandleNoDup(&handle);
}

// The numbers 0, 1, ... need not be open, since writing only records them. Each handle written
// takes the next places in the message's descriptor list, so twelve handles of one descriptor get
// the indexes 0 to 11 although all hold the number 0.
void writeHandles(Parcel* p, int count, int fdsEach) {
    native_handle_t* nh = native_handle_create(fdsEach, 1);
    for (int i = 0; i < fdsEach; ++i) nh->data[i] = i;
    for (int i = 0; i < count; ++i) p->writeNativeHandleNoDup(nh);
    native_handle_delete(nh);
}

struct StringRecord {
    hidl_string text;
};

// The record takes 8 + 32 + 16 = 56 bytes, with the string's size at 48. The child's text then
// starts at 56 + 40 = 96, which puts the NUL of "abc" at 99; two rows below change exactly these
// places.
void writeString(Parcel* p, const char* text) {
    StringRecord record;
    record.text = text;
    size_t handle;
    p->writeBuffer(&record, sizeof(record), &handle);
    writeEmbeddedToParcel(record.text, p, handle, 0);
}

status_t readString(const Parcel& in) {
    size_t handle;
    const void* out;
    if (status_t err = in.readBuffer(sizeof(StringRecord), &handle, &out); err != OK) return err;
    // The string is checked against its child here: the size in the record must match, and the
    // text must end in a NUL.
    return readEmbeddedFromParcel(static_cast<const StringRecord*>(out)->text, in, handle, 0);
}

// Reads `count` handles, or answers the first refusal.
status_t readHandles(const Parcel& in, int count) {
    for (int i = 0; i < count; ++i) {
        if (status_t err = readHandle(in); err != OK) return err;
    }
    return OK;
}

// More parents and children than a parcel keeps inline, so later lookups reach its overflow.
constexpr int kManyParents = 6;
// 8 of item header, 32 of buffer fields and the 16-byte record: 56 bytes.
constexpr size_t kParentItem = 8 + 32 + sizeof(Record);
// The four bytes of "abc" are padded to eight, which makes 48 bytes.
constexpr size_t kChildItem = 8 + 32 + 8;

void writeManyParents(Parcel* p) {
    // Both pointer fields of each parent are used, so one group takes 56 + 2 * 48 = 152 bytes.
    for (int i = 0; i < kManyParents; ++i) writeParentAndChildren(p, {0, 8});
}

status_t readManyParents(const Parcel& in) {
    for (int i = 0; i < kManyParents; ++i) {
        size_t handle, child;
        const void* out;
        if (status_t err = in.readBuffer(sizeof(Record), &handle, &out); err != OK) return err;
        // Same offsets and order as in writeManyParents(); a child read under another offset is
        // refused.
        for (size_t offset : {0, 8}) {
            status_t err = in.readEmbeddedBuffer(4, &child, handle, offset, &out);
            if (err != OK) return err;
        }
    }
    return OK;
}

// Each row starts from something the parcel's own writer produced and breaks one thing in it, or
// reads it in a way that does not fit, so that one particular check has to answer. Offsets in the
// rows depend on the item sizes, so a change to the format means working them out again.
const std::vector<HostileRead>& hostileReads() {
    static const std::vector<HostileRead> rows = {
            {"an int read where a buffer was written",
             [](Parcel* p) { writeParentAndChildren(p, {}); }, nullptr, 0, readInt32Item,
             BAD_VALUE},
            {"reading past the end", [](Parcel*) {}, nullptr, 0, readInt32Item, NOT_ENOUGH_DATA},
            {"an item header cut short", [](Parcel* p) { p->writeInt32(1); },
             [](std::vector<uint8_t>* b) { b->resize(5); }, 0, readInt32Item, NOT_ENOUGH_DATA},
            {"an item that claims more bytes than arrived", [](Parcel* p) { p->writeInt32(1); },
             [](std::vector<uint8_t>* b) { poke<uint32_t>(b, 4, 1000); }, 0, readInt32Item,
             NOT_ENOUGH_DATA},
            {"a scalar of the wrong width", [](Parcel* p) { p->writeInt64(1); }, nullptr, 0,
             readInt32Item, BAD_VALUE},
            {"a bool that is neither 0 nor 1", [](Parcel* p) { p->writeBool(true); },
             [](std::vector<uint8_t>* b) { (*b)[8] = 2; }, 0,
             [](const Parcel& in) {
                 // The payload starts at byte 8, which now holds 2.
                 bool v;
                 return in.readBool(&v);
             },
             BAD_VALUE},
            {"a buffer of another size than the reader's record",
             [](Parcel* p) { writeParentAndChildren(p, {}); }, nullptr, 0,
             [](const Parcel& in) {
                 size_t h;
                 const void* out;
                 // Asks for 24 bytes where the writer stored 16.
                 return in.readBuffer(sizeof(Record) + 8, &h, &out);
             },
             BAD_VALUE},
            {"a buffer whose length disagrees with its item",
             [](Parcel* p) { writeParentAndChildren(p, {}); },
             [](std::vector<uint8_t>* b) { poke<uint64_t>(b, kBufferLength, 1u << 20); }, 0,
             [](const Parcel& in) {
                 size_t h;
                 const void* out;
                 // The reader asks for the same 1 MiB the corrupted length claims, so the two
                 // agree and the refusal has to come from the item, which holds 16 bytes.
                 return in.readBuffer(1u << 20, &h, &out);
             },
             BAD_VALUE},
            {"a length over INT32_MAX", [](Parcel* p) { writeParentAndChildren(p, {}); }, nullptr,
             0,
             [](const Parcel& in) {
                 size_t h;
                 const void* out;
                 // One more than INT32_MAX, 2147483648, asked for by the reader; the bytes
                 // themselves are well formed.
                 return in.readBuffer(size_t{INT32_MAX} + 1, &h, &out);
             },
             BAD_VALUE},
            {"a null buffer where none is allowed",
             [](Parcel* p) {
                 size_t h;
                 p->writeBuffer(nullptr, 0, &h);
             },
             nullptr, 0,
             [](const Parcel& in) {
                 size_t h;
                 const void* out;
                 return in.readBuffer(16, &h, &out);
             },
             UNEXPECTED_NULL},
            {"a child under another offset than the reader names",
             [](Parcel* p) { writeParentAndChildren(p, {0}); }, nullptr, 0,
             [](const Parcel& in) { return readParentThenChild(in, 4, 8); }, BAD_VALUE},
            {"a child read before its parent", [](Parcel* p) { writeParentAndChildren(p, {0}); },
             nullptr, 0,
             [](const Parcel& in) {
                 size_t h;
                 const void* out;
                 // Skips the 56 bytes of the parent, so the child names buffer 0 before that
                 // buffer has been read.
                 in.setDataPosition(8 + 32 + sizeof(Record));
                 return in.readEmbeddedBuffer(4, &h, 0, 0, &out);
             },
             BAD_VALUE},
            {"a pointer field outside its parent",
             [](Parcel* p) { writeParentAndChildren(p, {8}); },
             [](std::vector<uint8_t>* b) {
                 // The child starts at 56, so its parent offset is at 80. It becomes 16, the size
                 // of Record, and the reader asks for 16 as well: both sides agree, and just the
                 // bounds of the parent are left to refuse it.
                 size_t child = 8 + 32 + sizeof(Record);
                 poke<uint64_t>(b, child + kBufferParentOffset, 16);
             },
             0, [](const Parcel& in) { return readParentThenChild(in, 4, 16); }, BAD_VALUE},
            {"a pointer field not 8-aligned", [](Parcel* p) { writeParentAndChildren(p, {8}); },
             [](std::vector<uint8_t>* b) {
                 // Offset 4 leaves the pointer inside the parent, at bytes 4 to 11, and the reader
                 // names it too, so alignment alone is wrong.
                 size_t child = 8 + 32 + sizeof(Record);
                 poke<uint64_t>(b, child + kBufferParentOffset, 4);
             },
             0, [](const Parcel& in) { return readParentThenChild(in, 4, 4); }, BAD_VALUE},
            {"two children claiming one pointer field",
             [](Parcel* p) {
                 writeParentAndChildren(p, {0, 8});
             },
             [](std::vector<uint8_t>* b) {
                 // The second child starts at 56 + 48 = 104. Its parent offset, at 128, changes
                 // from 8 to 0, the field the first child already has.
                 size_t second = 8 + 32 + sizeof(Record) + 8 + 32 + 8;
                 poke<uint64_t>(b, second + kBufferParentOffset, 0);
             },
             0,
             [](const Parcel& in) {
                 // The first child must be read successfully, since that read is what claims field
                 // 0; the second then asks for the same field of buffer 0.
                 if (status_t err = readParentThenChild(in, 4, 0); err != OK) return err;
                 size_t h;
                 const void* out;
                 return in.readEmbeddedBuffer(4, &h, 0, 0, &out);
             },
             BAD_VALUE},
            {"a handle with more than 1024 descriptors", [](Parcel* p) { writeHandles(p, 1, 1); },
             [](std::vector<uint8_t>* b) { poke<int32_t>(b, kHandleNumFds, 1025); }, 1, readHandle,
             BAD_VALUE},
            {"a handle with a negative count", [](Parcel* p) { writeHandles(p, 1, 1); },
             [](std::vector<uint8_t>* b) { poke<int32_t>(b, kHandleNumInts, -1); }, 1, readHandle,
             BAD_VALUE},
            {"a handle naming a descriptor that did not arrive",
             [](Parcel* p) { writeHandles(p, 1, 1); }, nullptr, 0, readHandle, BAD_VALUE},
            {"one descriptor twice in one handle", [](Parcel* p) { writeHandles(p, 1, 2); },
             [](std::vector<uint8_t>* b) { poke<uint32_t>(b, kHandleTail + 4 + 4, 0); }, 2,
             readHandle, BAD_VALUE},
            {"one descriptor in two handles", [](Parcel* p) { writeHandles(p, 2, 1); },
             [](std::vector<uint8_t>* b) {
                 // The first handle takes 48 bytes, so the second one's index is at 48 + 44 = 92.
                 // It changes from 1 to 0, the descriptor of the first.
                 size_t second = 8 + 32 + 4 + 4;
                 poke<uint32_t>(b, second + kHandleTail + 4, 0);
             },
             2,
             [](const Parcel& in) {
                 // The first handle has to be accepted, or the second would have nothing to
                 // collide with.
                 if (status_t err = readHandle(in); err != OK) return err;
                 return readHandle(in);
             },
             BAD_VALUE},
            {"one descriptor in two handles, the first past the few kept inline",
             [](Parcel* p) { writeHandles(p, 12, 1); },
             [](std::vector<uint8_t>* b) {
                 // The twelfth handle starts at 11 * 48 = 528, and its index at 572 changes from
                 // 11 to 6, the descriptor the seventh handle took.
                 size_t last = 11 * (8 + 32 + 4 + 4);
                 poke<uint32_t>(b, last + kHandleTail + 4, 6);
             },
             12, [](const Parcel& in) { return readHandles(in, 12); }, BAD_VALUE},
            {"one descriptor twice in a handle with many",
             [](Parcel* p) { writeHandles(p, 1, 10); },
             [](std::vector<uint8_t>* b) { poke<uint32_t>(b, kHandleTail + 4 + 9 * 4, 0); }, 10,
             readHandle, BAD_VALUE},
            {"two children claiming one field of a parent past the few kept inline",
             writeManyParents,
             [](std::vector<uint8_t>* b) {
                 // Five whole groups take 5 * 152 = 760 bytes; the sixth parent and its first
                 // child add 104, so the last child starts at 864. Its offset changes from 8 to 0,
                 // which its sibling has claimed.
                 size_t last = (kManyParents - 1) * (kParentItem + 2 * kChildItem) + kParentItem +
                               kChildItem;
                 poke<uint64_t>(b, last + kBufferParentOffset, 0);
             },
             0, readManyParents, BAD_VALUE},
            {"a null handle where none is allowed",
             [](Parcel* p) { p->writeNativeHandleNoDup(nullptr); }, nullptr, 0, readHandle,
             UNEXPECTED_NULL},
            {"a binder beyond the message's table",
             [](Parcel* p) { p->writeStrongBinder(new BHwBinder()); }, nullptr, 0,
             [](const Parcel& in) {
                 // No binders are handed to receive(), so the table is empty and even its first
                 // entry is out of range.
                 sp<IBinder> b;
                 return in.readStrongBinder(&b);
             },
             BAD_VALUE},
            {"a null binder where none is allowed",
             [](Parcel* p) { p->writeStrongBinder(nullptr); }, nullptr, 0,
             [](const Parcel& in) {
                 sp<IBinder> b;
                 return in.readStrongBinder(&b);
             },
             UNEXPECTED_NULL},
            {"a string whose child lacks its NUL", [](Parcel* p) { writeString(p, "abc"); },
             [](std::vector<uint8_t>* b) { (*b)[8 + 32 + 16 + 8 + 32 + 3] = 'd'; }, 0, readString,
             BAD_VALUE},
            {"a string whose size disagrees with its child",
             [](Parcel* p) { writeString(p, "abc"); },
             [](std::vector<uint8_t>* b) { poke<uint32_t>(b, 8 + 32 + 8, 7); }, 0, readString,
             BAD_VALUE},
            {"a status with an unknown exception",
             [](Parcel* p) {
                 // The exception code is the first item a status writes, so its value is at byte
                 // 8, where the corruption puts -77.
                 writeToParcel(Status::fromExceptionCode(Status::EX_SECURITY, "x"), p);
             },
             [](std::vector<uint8_t>* b) { poke<int32_t>(b, 8, -77); }, 0,
             [](const Parcel& in) {
                 Status s;
                 return readFromParcel(&s, in);
             },
             BAD_VALUE},
    };
    return rows;
}

// Claims on descriptors and pointer fields must tell a second reader of the same thing from the
// same item read twice: the first is refused, as in the rows above, the second is answered as
// before.
TEST(ParcelTest, ManyItemsReadAgainGiveTheSameAnswers) {
    size_t before = countFds(getpid());
    {
        Parcel written;
        writeHandles(&written, 12, 1);
        writeManyParents(&written);
        Parcel in;
        // Twelve handles with one descriptor each need all twelve to arrive.
        receive(&in, bytesOf(written), 12);
        std::vector<const native_handle_t*> first(12), again(12);
        for (const native_handle_t*& h : first) ASSERT_EQ(in.readNativeHandleNoDup(&h), OK);
        ASSERT_EQ(readManyParents(in), OK);
        // Back to the first item, with everything the first pass claimed still remembered by the
        // parcel.
        in.setDataPosition(0);
        for (const native_handle_t*& h : again) ASSERT_EQ(in.readNativeHandleNoDup(&h), OK);
        // This compares the pointers, not the contents: the second pass must return the very same
        // handle objects.
        EXPECT_EQ(first, again) << "a handle read again is the one built the first time";
        EXPECT_EQ(readManyParents(in), OK) << "children read again keep their claims";

        // Received into again, whatever the first message's reads kept (beyond the inline
        // entries too) is gone: its buffers lie at other offsets in this one.
        Parcel parents;
        writeManyParents(&parents);
        // The parents now start at 0, not behind the 12 * 48 = 576 bytes of handles, so a claim or
        // lookup kept from the first message would match the wrong place. No descriptors come with
        // this message.
        receive(&in, bytesOf(parents));
        EXPECT_EQ(readManyParents(in), OK) << "nothing of the first message's reads is left";
        EXPECT_EQ(in.readNativeHandleNoDup(&first[0]), NOT_ENOUGH_DATA);
    }
    EXPECT_EQ(countFds(getpid()), before);
}

TEST(ParcelTest, HostileReadsAreRefused) {
    size_t before = countFds(getpid());
    for (const HostileRead& row : hostileReads()) {
        SCOPED_TRACE(row.guards);
        Parcel written;
        row.write(&written);
        std::vector<uint8_t> bytes = bytesOf(written);
        // An empty std::function tests false, which is how a null in the table means "leave the
        // bytes alone".
        if (row.corrupt) row.corrupt(&bytes);
        // Declared inside the loop, so each row's parcel is destroyed, and its descriptors with
        // it, before the next row runs.
        Parcel in;
        receive(&in, std::move(bytes), row.fds);
        EXPECT_EQ(row.read(in), row.expected);
    }
    // Counted after all rows, so it also covers descriptors that arrived with a handle the reader
    // refused and that no handle ever took over.
    EXPECT_EQ(countFds(getpid()), before) << "received descriptors close with their parcel";
}

}  // namespace
}  // namespace zorva_test
