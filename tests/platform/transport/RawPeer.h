// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "transport/framing/Framing.h"
#include "transport/framing/Wire.h"

// A peer that speaks the wire protocol by hand, to send what the library never would.
namespace zorva_test {

using android::status_t;
using android::hardware::details::BinderRef;
using android::hardware::details::Envelope;
using android::hardware::details::Kind;
using android::hardware::details::UniqueFd;

// Connects to the named endpoint of the runtime directory (no hello).
UniqueFd rawConnect(const std::string& dir, const std::string& endpoint);

// Sends one raw chunk as it is, with `fds` descriptors of /dev/null attached, or with the given
// descriptors.
bool sendChunk(int fd, const void* bytes, size_t size, size_t fds);
bool sendChunkWith(int fd, const void* bytes, size_t size, const std::vector<int>& fds);

std::vector<uint8_t> body(Kind kind, uint64_t objectId, uint32_t code,
                          const std::vector<uint8_t>& data = {},
                          const std::vector<BinderRef>& binders = {});
void sendBody(int fd, const std::vector<uint8_t>& body, size_t fds = 0);
void sendHello(int fd, const std::string& name = "");
// A kPing transaction to the context object.
std::vector<uint8_t> pingBody();

// Reads until the peer hangs up (true) or the deadline passes (false).
bool droppedByPeer(int fd, int seconds = 10);
// Reads one reply; its status, or a distinctive value when something else came.
status_t replyStatus(int fd);

}  // namespace zorva_test
