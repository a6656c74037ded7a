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
#include "transport/framing/Framing.h"
#include "transport/framing/Wire.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;

namespace zorva_fuzz {

namespace {

std::filesystem::path gRoot;

}  // namespace

void writeSeed(const std::string& target, const std::string& name,
               const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(gRoot / target);
    std::ofstream out(gRoot / target / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<uint8_t> receivedParcelInput(const Parcel& parcel) {
    std::vector<uint8_t> input{static_cast<uint8_t>(ParcelWire::fds(parcel).size())};
    size_t binders = ParcelWire::objects(parcel).size();
    input.push_back(static_cast<uint8_t>(binders << 5 | ((1u << binders) - 1)));
    const std::vector<uint8_t>& bytes = ParcelWire::bytes(parcel);
    input.insert(input.end(), bytes.begin(), bytes.end());
    return input;
}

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
    halves[0].resize(half);
    halves[1].resize(half);
    halves[0].insert(halves[0].end(), halves[1].begin(), halves[1].end());
    writeSeed(target, name, halves[0]);
}

namespace {

struct Read {
    uint8_t what, parent, offset, size;
};

void parcelReadsSeed(const char* name, const std::vector<Read>& reads, const Parcel& parcel) {
    std::vector<uint8_t> input{static_cast<uint8_t>(reads.size())};
    for (const Read& read : reads)
        input.insert(input.end(), {read.what, read.parent, read.offset, read.size});
    std::vector<uint8_t> rest = receivedParcelInput(parcel);
    input.insert(input.end(), rest.begin(), rest.end());
    writeSeed("parcel_reads", name, input);
}

void parcelReadsSeeds(int fd) {
    native_handle_t* handle = native_handle_create(1, 2);
    handle->data[0] = fd;
    handle->data[1] = 7;
    handle->data[2] = 8;
    {
        Parcel store;
        store.writeInterfaceToken("android.hardware.zorva@1.0::IZorva");
        writeString(&store, "camera.flag");
        store.writeNativeHandleNoDup(handle);
        parcelReadsSeed("store-request", {{7, 0, 0, 0}, {19, 0, 0, 0}, {13, 0, 0, 0}}, store);
    }
    {
        Parcel reply;
        writeToParcel(Status::ok(), &reply);
        reply.writeInt32(1);
        reply.writeNativeHandleNoDup(handle);
        parcelReadsSeed("fetch-reply", {{21, 0, 0, 0}, {2, 0, 0, 0}, {12, 0, 0, 0}}, reply);
    }
    {
        Parcel records;
        hidl_vec<hidl_string> names{"a", "bc"};
        size_t parent;
        records.writeBuffer(&names, sizeof(names), &parent);
        writeEmbeddedToParcel(names, &records, parent, 0);
        hidl_handle embedded(handle);
        records.writeBuffer(&embedded, sizeof(embedded), &parent);
        writeEmbeddedToParcel(embedded, &records, parent, 0);
        records.writeStrongBinder(new BHwBinder());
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
    native_handle_delete(handle);
}

// A framing input: the message cut into chunks of at most `cut` bytes, the descriptors on the
// first chunk.
// A hello has its name for data.
void appendMessage(std::vector<uint8_t>* input, const Envelope& head, const Parcel* parcel,
                   size_t cut, const std::vector<BinderRef>& binders = {},
                   const std::string& name = "") {
    const std::vector<uint8_t> data =
            parcel ? ParcelWire::bytes(*parcel) : std::vector<uint8_t>(name.begin(), name.end());
    std::vector<uint8_t> body = data;
    std::vector<uint8_t> tail;
    encodeTail(head, data.size(), binders, &tail);
    body.insert(body.end(), tail.begin(), tail.end());
    size_t fds = parcel ? ParcelWire::fds(*parcel).size() : 0;
    ChunkHeader header{kChunkMagic, 0, static_cast<uint32_t>(body.size()),
                       static_cast<uint32_t>(fds)};
    for (size_t sent = 0; sent < body.size(); sent += cut) {
        size_t bytes = std::min(cut, body.size() - sent);
        header.fdCount = sent == 0 ? static_cast<uint32_t>(fds) : 0;
        uint16_t length = static_cast<uint16_t>(sizeof(header) + bytes);
        input->insert(input->end(),
                      {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(header.fdCount)});
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&header);
        input->insert(input->end(), raw, raw + sizeof(header));
        input->insert(input->end(), body.begin() + sent, body.begin() + sent + bytes);
    }
}

void framingSeeds(int fd) {
    Envelope hello;
    hello.kind = Kind::kHello;

    Parcel store;
    store.writeInterfaceToken("android.hardware.zorva@1.0::IZorva");
    writeString(&store, "camera.flag");
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = fd;
    store.writeNativeHandleNoDup(handle);
    Envelope call;
    call.kind = Kind::kTransaction;
    call.code = 1;

    std::vector<uint8_t> input;
    appendMessage(&input, hello, nullptr, 1 << 15, {}, "p42-00000000000000aa");
    appendMessage(&input, call, &store, 1 << 15);
    writeSeed("framing", "hello-store", input);
    input.clear();
    appendMessage(&input, call, &store, 24);
    writeSeed("framing", "store-in-pieces", input);
    native_handle_delete(handle);

    // References: to our own object ("self", the fuzzer's endpoint; id 1 is its object), to
    // another process's, and a null one.
    Parcel references;
    references.writeInterfaceToken("zorva.fuzz");
    references.writeStrongBinder(new BHwBinder());
    references.writeStrongBinder(new BHwBinder());
    references.writeStrongBinder(nullptr);
    input.clear();
    appendMessage(&input, call, &references, 1 << 15, {{"self", 1}, {"p42-00000000000000bb", 7}});
    writeSeed("framing", "references", input);
}

}  // namespace

}  // namespace zorva_fuzz

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    zorva_fuzz::gRoot = argv[1];
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    zorva_fuzz::parcelReadsSeeds(fd);
    zorva_fuzz::framingSeeds(fd);
    zorva_fuzz::stubSeeds(fd);
    close(fd);
    return 0;
}
