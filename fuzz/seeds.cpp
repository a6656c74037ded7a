// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpora of the fuzz targets from real messages, built with the same writers
// that clients and services use: seeds <folder> makes <folder>/<target>/<seed>.
#include <fcntl.h>
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Binder.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Seeds.h"
#include "parcel/ParcelWire.h"
#include "support/ParcelValues.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;

namespace zorva_fuzz {

namespace {

// Set by main before the first seed is made; writeSeed builds its paths on it.
std::filesystem::path gRoot;

}  // namespace

// Makes the target's folder when it is not there yet. A second seed of the same target and name
// replaces the first.
void writeSeed(const std::string& target, const std::string& name,
               const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(gRoot / target);
    std::ofstream out(gRoot / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Spells a parcel as the targets take it: a byte for the number of descriptors, a byte for the
// binders, then the raw bytes. Descriptors are counted, not stored, as their numbers mean nothing
// in another run.
std::vector<uint8_t> receivedParcelInput(const Parcel& parcel) {
    std::vector<uint8_t> input{static_cast<uint8_t>(ParcelWire::fds(parcel).size())};
    size_t binders = ParcelWire::objects(parcel).size();
    // The count sits in bits 5 to 7 and one set bit per object below it: 2 objects give 64 | 3 =
    // 67. Five is the most that fits, since a sixth mask bit would run into the count.
    input.push_back(static_cast<uint8_t>(binders << 5 | ((1u << binders) - 1)));
    const std::vector<uint8_t>& bytes = ParcelWire::bytes(parcel);
    input.insert(input.end(), bytes.begin(), bytes.end());
    return input;
}

// Appends the fields in the order the reader takes them, so neither the order nor a width can
// change on one side alone.
void appendSpelled(std::vector<uint8_t>* input, const SpelledMessage& m) {
    // Copies the value's bytes in the host's order, as wide as its type. That is why the calls
    // below cast wherever the width matters.
    auto put = [&](const auto& value) {
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
        input->insert(input->end(), raw, raw + sizeof(value));
    };
    // Needs a name and the whole function's lifetime, because data may refer to it when the
    // message has no parcel.
    const std::vector<uint8_t> none;
    const std::vector<uint8_t>& data = m.parcel != nullptr ? ParcelWire::bytes(*m.parcel) : none;
    // The low two bits hold 2, which tells a message from the 1 that appendHello writes; cut goes
    // above them, so a cut of 1 gives 6.
    put(static_cast<uint8_t>(2 | m.cut << 2));
    put(static_cast<uint8_t>(m.kind));  // a known kind: one byte is enough
    put(m.object);
    put(m.code);
    put(m.flags);
    put(m.status);
    put(static_cast<uint8_t>(m.parcel != nullptr ? ParcelWire::fds(*m.parcel).size() : 0));
    put(static_cast<uint8_t>(m.binders.size()));
    for (const SpelledBinder& binder : m.binders) {
        put(binder.endpoint);
        put(binder.id);
        // The literal follows just for id 0xff, so other binders take fewer bytes and a reader
        // must look at the id first.
        if (binder.id == 0xff) put(binder.literal);
    }
    // The length has two bytes, so a parcel must stay below 65536 bytes to be spelled whole.
    // Without a parcel it is 0 and no data follows.
    put(static_cast<uint16_t>(data.size()));
    input->insert(input->end(), data.begin(), data.end());
}

void appendHello(std::vector<uint8_t>* input, uint8_t endpoint) {
    input->insert(input->end(), {1, endpoint});
}

// The count comes first in one byte, so an answer holds at most 255 messages; an empty list is a
// lone 0.
void appendAnswer(std::vector<uint8_t>* script, const std::vector<SpelledMessage>& messages) {
    script->push_back(static_cast<uint8_t>(messages.size()));
    for (const SpelledMessage& message : messages) appendSpelled(script, message);
}

// Makes one input of two transactions, each spelled as code, flags and received parcel, so that
// the second can meet what the first left behind.
void writeTransactionPair(const std::string& target, const std::string& name, uint32_t firstCode,
                          const Parcel& first, uint32_t secondCode, const Parcel& second) {
    std::vector<uint8_t> halves[2];
    const Parcel* parcels[2] = {&first, &second};
    uint32_t codes[2] = {firstCode, secondCode};
    for (int i = 0; i < 2; ++i) {
        uint32_t flags = 0;
        const uint8_t* head[2] = {reinterpret_cast<const uint8_t*>(&codes[i]),
                                  reinterpret_cast<const uint8_t*>(&flags)};
        halves[i].insert(halves[i].end(), head[0], head[0] + 4);
        halves[i].insert(halves[i].end(), head[1], head[1] + 4);
        std::vector<uint8_t> rest = receivedParcelInput(*parcels[i]);
        halves[i].insert(halves[i].end(), rest.begin(), rest.end());
    }
    // The target cuts its input in half; zeros past a parcel's items are never read.
    size_t half = std::max(halves[0].size(), halves[1].size());
    // Both halves grow to the longer one. With 40 and 60 bytes the input becomes 120 and is cut at
    // 60; unpadded it would be cut at 50, inside the second transaction.
    halves[0].resize(half);
    halves[1].resize(half);
    halves[0].insert(halves[0].end(), halves[1].begin(), halves[1].end());
    writeSeed(target, name, halves[0]);
}

namespace {

// Has to keep the field order of the struct of the same name in the parcel_reads target.
struct Read {
    uint8_t what, parent, offset, size;
};

// The reads come before the parcel, with their number in one byte, so a list may hold up to 255.
void parcelReadsSeed(const char* name, const std::vector<Read>& reads, const Parcel& parcel) {
    std::vector<uint8_t> input{static_cast<uint8_t>(reads.size())};
    for (const Read& read : reads)
        input.insert(input.end(), {read.what, read.parent, read.offset, read.size});
    std::vector<uint8_t> rest = receivedParcelInput(parcel);
    input.insert(input.end(), rest.begin(), rest.end());
    writeSeed("parcel_reads", name, input);
}

// Each seed lists its reads in the order its parcel was written, so that they succeed and mutation
// starts from deep paths. The descriptor stays the caller's.
void parcelReadsSeeds(int fd) {
    // One descriptor and two integers: data[0] is the descriptor and the integers follow it.
    native_handle_t* handle = native_handle_create(1, 2);
    handle->data[0] = fd;
    handle->data[1] = 7;
    handle->data[2] = 8;
    {
        Parcel store;
        store.writeInterfaceToken(kZorva);
        writeString(&store, "camera.flag");
        store.writeNativeHandleNoDup(handle);
        // Kind 7 checks the interface token, 19 reads the name with its text, and 13 the handle.
        parcelReadsSeed("store-request", {{7, 0, 0, 0}, {19, 0, 0, 0}, {13, 0, 0, 0}}, store);
    }
    {
        Parcel reply;
        writeToParcel(Status::ok(), &reply);
        reply.writeInt32(1);
        reply.writeNativeHandleNoDup(handle);
        // Kind 21 reads the status, 2 the integer and 12 the handle, which must be present for
        // that reader.
        parcelReadsSeed("fetch-reply", {{21, 0, 0, 0}, {2, 0, 0, 0}, {12, 0, 0, 0}}, reply);
    }
    {
        Parcel records;
        hidl_vec<hidl_string> names{"a", "bc"};
        size_t parent;
        // The record is written first because its children need the parent handle it yields. The
        // same variable then serves the second record, once the first one's children are written.
        records.writeBuffer(&names, sizeof(names), &parent);
        writeEmbeddedToParcel(names, &records, parent, 0);
        hidl_handle embedded(handle);
        records.writeBuffer(&embedded, sizeof(embedded), &parent);
        writeEmbeddedToParcel(embedded, &records, parent, 0);
        records.writeStrongBinder(new BHwBinder());
        // The null binder comes second to match kind 17, the nullable reader; kind 16 takes the
        // real one before it.
        records.writeStrongBinder(nullptr);
        parcelReadsSeed("records", {{22, 0, 0, 0}, {20, 0, 0, 0}, {16, 0, 0, 0}, {17, 0, 0, 0}},
                        records);
    }
    {
        Parcel scalars;
        scalars.writeInt8(1);
        scalars.writeUint16(2);
        scalars.writeInt32(3);
        scalars.writeUint64(4);
        scalars.writeFloat(5);
        scalars.writeDouble(6);
        scalars.writeBool(true);
        parcelReadsSeed("scalars",
                        {{0, 0, 0, 0},
                         {1, 0, 0, 0},
                         {2, 0, 0, 0},
                         {3, 0, 0, 0},
                         {4, 0, 0, 0},
                         {5, 0, 0, 0},
                         {6, 0, 0, 0}},
                        scalars);
    }
    // Frees the handle's memory without closing the descriptor, which main still passes to the
    // other seed makers.
    native_handle_delete(handle);
}

}  // namespace

}  // namespace zorva_fuzz

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Must come before the seed makers, as writeSeed reads it for each path.
    zorva_fuzz::gRoot = argv[1];
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    zorva_fuzz::parcelReadsSeeds(fd);
    zorva_fuzz::stubSeeds(fd);
    zorva_fuzz::transportSeeds(fd);
    zorva_fuzz::registrySeeds();
    zorva_fuzz::peerSeeds(fd);
    // Closed last, since the seed makers above share this one descriptor.
    close(fd);
    return 0;
}
