// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/IBinder.h>
#include <stddef.h>
#include <stdint.h>

// One incoming transaction for a stub, as a serving thread hands it over.
//
// Input: u32 code, u32 flags, then the received parcel (ReceivedParcel.h).
namespace zorva_fuzz {

// Runs the transaction on target; aborts when a reply goes out twice or names a closed
// descriptor. Resolved binders in
// the request are `object` (a plain local binder when null).
void transact(const android::sp<android::hardware::IBinder>& target, const uint8_t* data,
              size_t size, const android::sp<android::hardware::IBinder>& object = nullptr);

// Services print a line a call: not while fuzzing.
void silenceStdout();

}  // namespace zorva_fuzz
