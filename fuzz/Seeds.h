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

// A hidl_string the way the interfaces write a name argument.
void writeName(android::hardware::Parcel* parcel, const char* text);

}  // namespace zorva_fuzz
