// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Parcel.h>
#include <stdint.h>

#include <string>
#include <vector>

// What the seed writers of each target share (seeds.cpp).
namespace zorva_fuzz {

void writeSeed(const std::string& target, const std::string& name,
               const std::vector<uint8_t>& bytes);

// The parcel as a ReceivedParcel input: its descriptor count, its binders (all resolved), its
// bytes.
std::vector<uint8_t> receivedParcelInput(const android::hardware::Parcel& parcel);

// Two transactions for one stub, as zorva_stub and manager_stub read them.
void writeTransactionPair(const std::string& target, const std::string& name, uint32_t firstCode,
                          const android::hardware::Parcel& first, uint32_t secondCode,
                          const android::hardware::Parcel& second);

// The seeds of zorva_stub and manager_stub (StubSeeds.cpp).
void stubSeeds(int fd);

}  // namespace zorva_fuzz
