// SPDX-License-Identifier: Apache-2.0
// Seeds of registry: sequences of stores and fetches as registry.cpp reads them.
#include <string>
#include <vector>

#include "Seeds.h"

namespace zorva_fuzz {

namespace {

// Collects one seed's bytes: the bounds byte first, then operations in the order of the calls,
// each starting with its code (0 store, 1 fetch, 2 store many, 3 fetch many). write hands over
// what has gathered.
class RegistrySeed {
public:
    explicit RegistrySeed(uint8_t bounds) : mInput{bounds} {}
    // fds and ints: how many of each (up to 3); none: no native handle at all.
    RegistrySeed& store(const std::string& name, int fds, int ints, bool none = false) {
        mInput.push_back(0);
        this->name(name);
        // Bits 0 and 1 hold the descriptors, bits 2 and 3 the ints, and bits 4 and 5 the
        // descriptors again: 1 and 2 give 1 | 8 | 16 = 25. Counts above 3 would run into the
        // neighbouring bits.
        mInput.push_back(none ? 0x80 : static_cast<uint8_t>(fds | ints << 2 | fds << 4));
        // One byte per int, from 7 upwards: three ints give 7, 8, 9. Without a handle none follow.
        for (int i = 0; !none && i < ints; ++i) mInput.push_back(static_cast<uint8_t>(7 + i));
        return *this;
    }
    RegistrySeed& fetch(const std::string& name) {
        mInput.push_back(1);
        return this->name(name);
    }
    RegistrySeed& storeMany(uint16_t count, const std::string& prefix, int fds = 0) {
        many(2, count, prefix);
        // The handle's shape and its one int, 5, come once for the whole run: 3 descriptors give 3
        // | 4 = 7.
        mInput.insert(mInput.end(), {static_cast<uint8_t>(fds | 1 << 2), 5});
        return *this;
    }
    RegistrySeed& fetchMany(uint16_t count, const std::string& prefix) {
        return many(3, count, prefix);
    }
    // The k-th name used so far, changed as registry.cpp says.
    RegistrySeed& storeChanged(uint8_t k, uint8_t change) {
        // 0xf0 stands where a plain store has its name's length. After k and the change, 0x05 asks
        // for one descriptor and one int, whose value is 9.
        mInput.insert(mInput.end(), {0, 0xf0, k, change, 0x05, 9});
        return *this;
    }
    void write(const char* name) { writeSeed("registry", name, mInput); }

private:
    RegistrySeed& name(const std::string& text) {
        // The length is one byte, so a name may have at most 255; being counted, it may contain a
        // NUL.
        mInput.push_back(static_cast<uint8_t>(text.size()));
        mInput.insert(mInput.end(), text.begin(), text.end());
        return *this;
    }
    RegistrySeed& many(uint8_t op, uint16_t count, const std::string& prefix) {
        // The count goes low byte first: 2048 becomes 0, 8.
        mInput.insert(mInput.end(),
                      {op, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
        return name(prefix);
    }
    std::vector<uint8_t> mInput;
};

}  // namespace

void registrySeeds() {
    // "empty" is stored with a handle that holds nothing, "none" with no handle at all.
    RegistrySeed(0)
            .store("camera.flag", 1, 1)
            .fetch("camera.flag")
            .store("camera.flag", 2, 0)
            .fetch("camera.flag")
            .store("empty", 0, 0)
            .store("none", 0, 0, true)
            .fetch("none")
            .fetch("missing")
            .write("store-replace-fetch");
    // The second run fetches 100 more names than it stored, so the misses are met among many
    // entries too.
    RegistrySeed(0)
            .storeMany(2048, "vendor.camera.")
            .fetchMany(2048, "vendor.camera.")
            .storeMany(1500, std::string(40, 'a'))
            .fetchMany(1600, std::string(40, 'a'))
            .write("thousands-of-names");
    // The length of 8 keeps what follows the NUL in the name; a plain literal would end at "cut",
    // which is then fetched as a name of its own.
    RegistrySeed(0)
            .store("line\nsetappflag: name forged, fd 3", 1, 0)
            .store("\x1b]0;title\x07", 0, 1)
            .store("back\\slash", 1, 1)
            .store(std::string("cut\0here", 8), 1, 2)
            .fetch("cut")
            .store("camera, fd 7", 0, 1)
            .fetch("camera, fd 7")
            .storeChanged(0, 3)
            .storeChanged(2, 1)
            .write("names-that-look-like-lines");
    RegistrySeed(1)
            .store("short", 1, 0)
            .store(std::string(47, 'n'), 1, 0)
            .storeMany(64, "over.the.bound.")
            .fetchMany(64, "over.the.bound.")
            .write("entries-over-the-memory-bound");
    // The run asks for 40 times 3, or 120, descriptors on top of the three of "a", which is then
    // replaced by a handle without any.
    RegistrySeed(4)
            .store("a", 3, 0)
            .storeMany(40, "fds.", 3)
            .store("a", 0, 1)
            .fetchMany(40, "fds.")
            .write("descriptors-over-the-reserve");
    // Four handles of three descriptors each, 12 in all, with 0 to 3 ints.
    RegistrySeed(8)
            .store("a", 3, 0)
            .store("b", 3, 1)
            .store("c", 3, 2)
            .store("d", 3, 3)
            .fetch("b")
            .fetch("c")
            .write("descriptors-over-the-limit");
}

}  // namespace zorva_fuzz
