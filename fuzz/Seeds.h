// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "MessageFormat.h"

// What the seed writers of each target share (seeds.cpp), and the writers of each (one file a
// family of targets).
namespace zorva_fuzz {

// The interface whose calls most seeds make.
inline constexpr char kZorva[] = "android.hardware.zorva@1.0::IZorva";

void writeSeed(const std::string& target, const std::string& name,
               const std::vector<uint8_t>& bytes);

// The parcel as a ReceivedParcel input: its descriptor count, its binders (all resolved), its
// bytes.
std::vector<uint8_t> receivedParcelInput(const android::hardware::Parcel& parcel);

// Two transactions for one stub, as zorva_stub and manager_stub read them.
void writeTransactionPair(const std::string& target, const std::string& name, uint32_t firstCode,
                          const android::hardware::Parcel& first, uint32_t secondCode,
                          const android::hardware::Parcel& second);

// A binder entry of a spelled message: an endpoint of the vocabulary, and an id of it, or with
// id 0xff the literal id.
struct SpelledBinder {
    uint8_t endpoint;
    uint8_t id;
    uint64_t literal = 0;
};

// A message as Spelled.h reads it, every choice made: endpoints and ids are indexes into the
// target's vocabulary, the parcel's binders those entries in turn.
struct SpelledMessage {
    android::hardware::details::Kind kind;
    uint8_t object = 0;
    uint32_t code = 0;
    uint8_t flags = 0;
    const android::hardware::Parcel* parcel = nullptr;
    std::vector<SpelledBinder> binders = {};
    int32_t status = 0;
    uint8_t cut = 0;  // as the form's bits 2-3 say
};
void appendSpelled(std::vector<uint8_t>* input, const SpelledMessage& message);
void appendHello(std::vector<uint8_t>* input, uint8_t endpoint);
// A ScriptedPeer answer of these messages.
void appendAnswer(std::vector<uint8_t>* script, const std::vector<SpelledMessage>& messages);

// The seeds of each family of targets.
void stubSeeds(int fd);       // zorva_stub, manager_stub (StubSeeds.cpp)
void transportSeeds(int fd);  // framing, server (TransportSeeds.cpp)
void registrySeeds();         // registry (RegistrySeeds.cpp)
void peerSeeds(int fd);       // client, manager (PeerSeeds.cpp)

}  // namespace zorva_fuzz
