// SPDX-License-Identifier: Apache-2.0
#include "Spelled.h"

#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "Limits.h"
#include "MessageFormat.h"
#include "UniqueFd.h"

namespace zorva_fuzz {

using namespace android::hardware::details;

namespace {

// Turns the bytes of a fuzz input into a hostile peer's packets and puts them on a socket. spell
// reads the fields and resolves small numbers against the vocabulary, messageBody lays out the
// body, frame splits it behind chunk headers, and sendChunks sends each chunk as one packet.
// Nothing but the input's read position carries over between calls, so the order of the reads is
// the format: moving one changes what existing inputs mean.
constexpr size_t kMaxSpelledFds = 16;
constexpr size_t kMaxSpelledBinders = 8;
constexpr size_t kSmallChunk = 16;
constexpr uint8_t kLiteral = 0xff;

// An empty list takes the literal path for every choice byte, which avoids a modulo by zero and
// consumes eight more bytes. With three ids, choice 7 picks ids[1].
uint64_t idOf(FuzzInput& input, const Vocabulary& words) {
    uint8_t choice = input.take<uint8_t>();
    if (choice == kLiteral || words.ids.empty()) return input.take<uint64_t>();
    return words.ids[choice % words.ids.size()];
}

std::string endpointOf(FuzzInput& input, const Vocabulary& words) {
    uint8_t choice = input.take<uint8_t>();
    if (choice == kLiteral || words.endpoints.empty()) {
        std::vector<uint8_t> bytes = input.takeBytes(input.take<uint8_t>());
        return std::string(bytes.begin(), bytes.end());
    }
    return words.endpoints[choice % words.endpoints.size()];
}

// The body framed in chunks as MessageFormat.h says, cut as the form asks.
std::vector<Chunk> frame(const std::vector<uint8_t>& body, size_t fds, unsigned cut) {
    const size_t step = cut == 0 ? kChunkBytes : kSmallChunk;
    ChunkHeader header{kChunkMagic, 0, static_cast<uint32_t>(body.size()),
                       static_cast<uint32_t>(fds)};
    // The claim is doubled while the loop stops after one small chunk: a body of 100 bytes claims
    // 200 and delivers 16.
    if (cut == 3) header.totalBytes *= 2;
    std::vector<Chunk> chunks;
    // The chunks.empty() test gives an empty body one chunk that is a header alone. A body of 40
    // bytes in small steps goes as 16, 16 and 8.
    for (size_t sent = 0; sent < body.size() || chunks.empty(); sent += step) {
        size_t bytes = std::min(step, body.size() - sent);
        header.fdCount = chunks.empty() ? static_cast<uint32_t>(fds) : 0;
        Chunk chunk;
        chunk.fds = header.fdCount;
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&header);
        chunk.bytes.assign(raw, raw + sizeof(header));
        chunk.bytes.insert(chunk.bytes.end(), body.begin() + sent, body.begin() + sent + bytes);
        chunks.push_back(std::move(chunk));
        if (cut == 3) break;
    }
    // A lone chunk stays, so the result is never empty; of 16, 16 and 8 bytes the first 32 go out.
    if (cut == 2 && chunks.size() > 1) chunks.pop_back();
    return chunks;
}

}  // namespace

std::vector<uint8_t> messageBody(uint32_t kind, uint64_t objectId, uint32_t code, uint32_t flags,
                                 int32_t status, const std::vector<uint8_t>& data,
                                 const std::vector<std::pair<std::string, uint64_t>>& binders) {
    std::vector<uint8_t> body = data;
    for (const auto& [endpoint, id] : binders) {
        WireBinder wire{};
        wire.id = id;
        // The zeroed entry pads a short name; a longer one is cut to the field, and one that fills
        // it has no terminating zero.
        memcpy(wire.endpoint, endpoint.data(), std::min(endpoint.size(), sizeof(wire.endpoint)));
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&wire);
        body.insert(body.end(), raw, raw + sizeof(wire));
    }
    Trailer trailer{kTrailerMagic,
                    kind,
                    static_cast<uint32_t>(data.size()),
                    static_cast<uint32_t>(binders.size()),
                    objectId,
                    code,
                    flags,
                    status,
                    0};
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&trailer);
    body.insert(body.end(), raw, raw + sizeof(trailer));
    return body;
}

std::vector<Chunk> spell(FuzzInput& input, const Vocabulary& words, uint32_t* wholeKind,
                         uint32_t* flagsMade) {
    const uint8_t form = input.take<uint8_t>();
    // The low two bits pick the shape and the next two the cut: form 13 is a hello (13 % 4 = 1)
    // with cut 3, form 6 a message with cut 1.
    const unsigned cut = (form >> 2) & 3;
    uint32_t ignored[2];
    uint32_t& kindMade = wholeKind != nullptr ? *wholeKind : ignored[0];
    uint32_t& flagsOut = flagsMade != nullptr ? *flagsMade : ignored[1];
    kindMade = 0;
    flagsOut = 0;
    if (form % 4 == 0) {
        Chunk chunk;
        size_t length = input.take<uint16_t>();
        chunk.fds = input.take<uint8_t>() % (kMaxSpelledFds + 1);
        chunk.bytes = input.takeBytes(length);
        return {std::move(chunk)};
    }
    if (form % 4 == 1) {
        if (cut < 2) kindMade = static_cast<uint32_t>(Kind::kHello);
        std::string name = endpointOf(input, words);
        return frame(messageBody(static_cast<uint32_t>(Kind::kHello), 0, 0, 0, 0,
                                 std::vector<uint8_t>(name.begin(), name.end()), {}),
                     0, cut);
    }
    const uint32_t kind = input.take<uint8_t>();
    // Cuts 0 and 1 both deliver the whole body, so only they report a kind.
    if (cut < 2) kindMade = kind;
    const uint64_t objectId = idOf(input, words);
    const uint32_t code = input.take<uint32_t>();
    const uint32_t flags = input.take<uint8_t>();
    flagsOut = flags;
    const int32_t status = input.take<int32_t>();
    const size_t fds = input.take<uint8_t>() % (kMaxSpelledFds + 1);
    std::vector<std::pair<std::string, uint64_t>> binders(input.take<uint8_t>() %
                                                          (kMaxSpelledBinders + 1));
    for (auto& binder : binders) {
        binder.first = endpointOf(input, words);
        binder.second = idOf(input, words);
    }
    std::vector<uint8_t> data = input.takeBytes(input.take<uint16_t>());
    return frame(messageBody(kind, objectId, code, flags, status, data, binders), fds, cut);
}

bool sendChunks(int fd, const std::vector<Chunk>& chunks) {
    for (const Chunk& chunk : chunks) {
        // Keeps the descriptors open until sendmsg has given the message references of its own.
        std::vector<UniqueFd> open;
        // Room for 16 descriptors: chunk.fds must not exceed that, which spell's modulo by 17
        // ensures.
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(kMaxSpelledFds * sizeof(int))] = {};
        iovec iov{const_cast<uint8_t*>(chunk.bytes.data()), chunk.bytes.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (chunk.fds > 0) {
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(chunk.fds * sizeof(int));
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            // The length leaves out the trailing padding that CMSG_SPACE counts: for one
            // descriptor on 64-bit Linux, 20 against 24.
            c->cmsg_len = CMSG_LEN(chunk.fds * sizeof(int));
            for (size_t i = 0; i < chunk.fds; ++i) {
                open.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                int raw = open.back().get();
                memcpy(CMSG_DATA(c) + i * sizeof(int), &raw, sizeof(int));
            }
        }
        // A hung-up peer gives EPIPE here rather than a SIGPIPE that could end the process. Chunks
        // before the failing one have already gone.
        if (sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) return false;
    }
    return true;
}

}  // namespace zorva_fuzz
