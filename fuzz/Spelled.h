// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "FuzzInput.h"

// What a hostile peer sends, as a fuzz input spells it: chunks as they come, or a message of
// any kind, fields, binder table and descriptors, framed the way a peer frames one (so that it
// gets past the framing), whole or cut off.
namespace zorva_fuzz {

// What a spelled message names by a small number: the endpoints of binder entries and hellos,
// and the ids of objects (given to the peer or not). A choice past the end of a list wraps.
struct Vocabulary {
    std::vector<std::string> endpoints;
    std::vector<uint64_t> ids;
};

// One chunk as it goes onto the socket, with that many descriptors of /dev/null.
struct Chunk {
    std::vector<uint8_t> bytes;
    size_t fds = 0;
};

// Reads one message off the input:
//
//   u8 form; form % 4 == 0: a raw chunk, u16 length, u8 descriptors (up to 16), its bytes;
//   == 1: a hello naming endpoint e (u8); else a message: u8 kind, id object, u32 code,
//   u8 flags, i32 status, u8 descriptors (up to 16), u8 binder count (up to 8) with an endpoint
//   and an id per entry, u16 data length and the data.
//
// An id is u8: 0xff with a u64 after it, else a choice of words.ids. An endpoint is u8: 0xff
// with a u8 length and that many bytes after it (any name, valid or not), else a choice of
// words.endpoints. Bits 2-3 of the form cut a hello or message: 0 whole, 1 in chunks of 16
// bytes, 2 the same less its last chunk, 3 one chunk that claims twice its bytes (the last two
// never complete). *wholeKind, when asked for, is the kind of what was spelled when it is one
// whole message, else 0 (a raw chunk may be anything); *flags its flags.
std::vector<Chunk> spell(FuzzInput& input, const Vocabulary& words, uint32_t* wholeKind = nullptr,
                         uint32_t* flags = nullptr);

// The body of a message (parcel data, binder table, trailer) as MessageFormat.h lays it out,
// with entries that name any endpoint (the library's own writer refuses invalid names).
std::vector<uint8_t> messageBody(uint32_t kind, uint64_t objectId, uint32_t code, uint32_t flags,
                                 int32_t status, const std::vector<uint8_t>& data,
                                 const std::vector<std::pair<std::string, uint64_t>>& binders);

// Sends the chunks on a connected SOCK_SEQPACKET socket without waiting; false once one does
// not go (the socket is full, or its peer hung up: errno says which).
bool sendChunks(int fd, const std::vector<Chunk>& chunks);

}  // namespace zorva_fuzz
