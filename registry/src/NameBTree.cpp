// SPDX-License-Identifier: Apache-2.0
#include <android/hardware/zorva/1.0/implementation/NameBTree.h>

#include <android/hardware/zorva/1.0/implementation/Footprint.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace android::hardware::zorva::V1_0::implementation {

namespace {

// A node splits in halves when an insertion fills its last slot, so between calls a leaf holds
// 8 to 15 entries and an inner node 32 to 63 separators (the root fewer).
constexpr uint32_t kLeafSlots = 16;
constexpr uint32_t kInnerSlots = 64;

// Levels of inner nodes a path can cross. One more would take at least 2 root children, each
// level below multiplying by kInnerSlots / 2 and the leaves by kLeafSlots / 2: over 2^64 names.
constexpr int kMaxHeight = 16;
constexpr int log2Floor(uint32_t n) {
    return n <= 1 ? 0 : 1 + log2Floor(n / 2);
}
static_assert(1 + kMaxHeight * log2Floor(kInnerSlots / 2) + log2Floor(kLeafSlots / 2) >= 64,
              "a path must fit any tree that memory can hold");

constexpr size_t kCacheLine = 64;

// text[from, length) as a big-endian number of 8 bytes, zero past the end. For two texts that
// agree before from, the numbers compare as strcmp compares the texts, except that equal numbers
// leave the order open unless the texts end inside them.
uint64_t chunkOf(const char* text, size_t length, size_t from) {
    uint64_t chunk = 0;
    if (from < length) memcpy(&chunk, text + from, std::min(sizeof(chunk), length - from));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    chunk = __builtin_bswap64(chunk);
#endif
    return chunk;
}

uint64_t chunkOf(const char* text, size_t from) {
    return chunkOf(text, strlen(text), from);
}

// Whether the text ends inside the chunk: text bytes are never zero, so padding reaches the
// last byte.
bool endsIn(uint64_t chunk) {
    return (chunk & 0xff) == 0;
}

// The length of the prefix two texts share.
uint32_t sharedPrefix(const char* a, const char* b) {
    size_t i = 0;
    while (a[i] != '\0' && a[i] == b[i]) ++i;
    // Texts come from hidl_strings, whose sizes fit 32 bits.
    return static_cast<uint32_t>(i);
}

// The length of the prefix every name in [lo, hi) shares. A range open at the tree's edge
// (nullptr) has the one all the tree's names share, edge.
uint32_t rangePrefix(const char* lo, const char* hi, uint32_t edge) {
    return lo == nullptr || hi == nullptr ? edge : sharedPrefix(lo, hi);
}

void prefetch(const void* start, size_t bytes) {
    const char* line = static_cast<const char*>(start);
    for (size_t offset = 0; offset < bytes; offset += kCacheLine) {
        __builtin_prefetch(line + offset);
    }
}

// How many of the count sorted chunks are below chunk: a binary search without branches, which
// a scattered look-up would mispredict half the time.
uint32_t countBelow(const uint64_t* chunks, uint32_t count, uint64_t chunk) {
    if (count == 0) return 0;
    const uint64_t* base = chunks;
    for (uint32_t length = count; length > 1;) {
        const uint32_t half = length / 2;
        base = base[half] < chunk ? base + half : base;
        length -= half;
    }
    return static_cast<uint32_t>(base - chunks) + (*base < chunk ? 1 : 0);
}

// Where a name falls among a node's keys: lower keys are below it, and equal says whether the
// key at lower is the name itself.
struct Place {
    uint32_t lower;
    bool equal;
};

// A key: one allocation that holds the hidl_string record and, right behind it, the name's bytes
// and a NUL, which the record refers to.
hidl_string* newKey(const hidl_string& name) {
    void* block = ::operator new(sizeof(hidl_string) + name.size() + 1, std::nothrow);
    if (block == nullptr) return nullptr;
    char* text = static_cast<char*>(block) + sizeof(hidl_string);
    memcpy(text, name.c_str(), name.size());
    text[name.size()] = '\0';
    hidl_string* key = new (block) hidl_string();
    key->setToExternal(text, name.size());
    return key;
}

struct KeyDelete {
    void operator()(hidl_string* key) const {
        key->~hidl_string();
        ::operator delete(key);
    }
};
using OwnedKey = std::unique_ptr<hidl_string, KeyDelete>;

// Gives node the prefix length of its range and its keys the chunks that follow it.
template <typename N>
void setPrefix(N& node, uint32_t prefix) {
    node.mPrefix = prefix;
    for (uint32_t i = 0; i < node.mCount; ++i) node.mChunks[i] = chunkOf(node.text(i), prefix);
}

}  // namespace

struct NameBTree::Node {
    uint32_t mPrefix = 0;  // the length of the prefix every name in this node's range shares
    uint32_t mCount = 0;   // entries of a leaf, separators of an inner node
};

struct NameBTree::Leaf : Node {
    Leaf() = default;
    Leaf(const Leaf&) = delete;
    Leaf& operator=(const Leaf&) = delete;
    ~Leaf() {
        for (uint32_t i = 0; i < mCount; ++i) KeyDelete()(mKeys[i]);
    }

    const char* text(uint32_t i) const { return mKeys[i]->c_str(); }

    // Fetches at once the lines a search reads.
    void prefetchSearch() const {
        prefetch(this, reinterpret_cast<const char*>(mKeys) - reinterpret_cast<const char*>(this));
    }

    void insertAt(uint32_t position, OwnedKey key) {
        std::move_backward(mChunks + position, mChunks + mCount, mChunks + mCount + 1);
        std::move_backward(mHandles + position, mHandles + mCount, mHandles + mCount + 1);
        std::move_backward(mKeys + position, mKeys + mCount, mKeys + mCount + 1);
        mKeys[position] = key.release();
        mHandles[position] = hidl_handle();
        mChunks[position] = chunkOf(text(position), mPrefix);
        ++mCount;
    }

    // Moves the upper half into right, an empty leaf, and returns the separator: right's first
    // key. [lo, hi) is this leaf's range, edge the prefix length of an open one.
    const char* splitInto(Leaf& right, const char* lo, const char* hi, uint32_t edge) {
        constexpr uint32_t kHalf = kLeafSlots / 2;
        std::move(mHandles + kHalf, mHandles + mCount, right.mHandles);
        std::copy(mKeys + kHalf, mKeys + mCount, right.mKeys);
        right.mCount = mCount - kHalf;
        mCount = kHalf;
        const char* separator = right.text(0);
        setPrefix(*this, rangePrefix(lo, separator, edge));
        setPrefix(right, rangePrefix(separator, hi, edge));
        return separator;
    }

    uint64_t mChunks[kLeafSlots];
    hidl_handle mHandles[kLeafSlots];
    // Each key is allocated once and only its pointer moves, so the text that separators and
    // the edge point into stays where it is whatever moving a hidl_string does.
    hidl_string* mKeys[kLeafSlots];
};

struct NameBTree::Inner : Node {
    const char* text(uint32_t i) const { return mTexts[i]; }

    void prefetchSearch() const {
        prefetch(this, reinterpret_cast<const char*>(mTexts) - reinterpret_cast<const char*>(this));
    }

    // Adds separator before child position + 1, which becomes right: the upper half of the
    // child at position.
    void insertAt(uint32_t position, const char* separator, Node* right) {
        std::move_backward(mChunks + position, mChunks + mCount, mChunks + mCount + 1);
        std::move_backward(mTexts + position, mTexts + mCount, mTexts + mCount + 1);
        std::move_backward(mChildren + position + 1, mChildren + mCount + 1,
                           mChildren + mCount + 2);
        mTexts[position] = separator;
        mChunks[position] = chunkOf(separator, mPrefix);
        mChildren[position + 1] = right;
        ++mCount;
    }

    // Moves the upper half into right, an empty inner node, and returns the middle separator,
    // which leaves both. [lo, hi) is this node's range, edge the prefix length of an open one.
    const char* splitInto(Inner& right, const char* lo, const char* hi, uint32_t edge) {
        constexpr uint32_t kHalf = kInnerSlots / 2;
        const char* middle = mTexts[kHalf];
        std::copy(mTexts + kHalf + 1, mTexts + mCount, right.mTexts);
        std::copy(mChildren + kHalf + 1, mChildren + mCount + 1, right.mChildren);
        right.mCount = mCount - kHalf - 1;
        mCount = kHalf;
        setPrefix(*this, rangePrefix(lo, middle, edge));
        setPrefix(right, rangePrefix(middle, hi, edge));
        return middle;
    }

    uint64_t mChunks[kInnerSlots];
    // Child i holds the names from mTexts[i - 1] up to, not including, mTexts[i]. A separator is
    // the text of a leaf's key, which never moves nor goes away while the tree lives.
    Node* mChildren[kInnerSlots + 1];
    const char* mTexts[kInnerSlots];
};

// The name being looked for, with its chunk at the last prefix length asked for: along a path
// the prefix only grows, and mostly stays.
struct NameBTree::Probe {
    explicit Probe(const hidl_string& name) : mText(name.c_str()), mLength(strlen(mText)) {}

    bool startsWith(const char* text, uint32_t length) const {
        return mLength >= length && memcmp(mText, text, length) == 0;
    }

    uint64_t chunkAt(uint32_t prefix) {
        if (prefix != mFrom) {
            mFrom = prefix;
            mChunk = chunkOf(mText, mLength, prefix);
        }
        return mChunk;
    }

    // Where the name falls among node's keys: chunks decide, and texts only where they agree.
    template <typename N>
    Place locateIn(const N& node) {
        const uint64_t chunk = chunkAt(node.mPrefix);
        uint32_t lower = countBelow(node.mChunks, node.mCount, chunk);
        uint32_t end = lower;
        while (end < node.mCount && node.mChunks[end] == chunk) ++end;
        if (end == lower) return {lower, false};
        // Keys are unique, so a name that ends inside the chunk equals the one key agreeing.
        if (endsIn(chunk)) return {lower, true};
        // Texts longer than the prefix and chunk, agreeing on both: what follows decides.
        const size_t rest = node.mPrefix + sizeof(chunk);
        uint32_t upper = end;
        while (lower < upper) {
            const uint32_t middle = lower + (upper - lower) / 2;
            if (strcmp(node.text(middle) + rest, mText + rest) < 0) {
                lower = middle + 1;
            } else {
                upper = middle;
            }
        }
        return {lower, lower < end && strcmp(node.text(lower) + rest, mText + rest) == 0};
    }

    const char* mText;
    size_t mLength;
    size_t mFrom = SIZE_MAX;  // no prefix length is this long
    uint64_t mChunk = 0;
};

// The inner nodes a descent crossed, root first, and the child it took in each.
struct NameBTree::Path {
    // The range [*lo, *hi) of the node at depth: the separators beside it in the nearest
    // ancestors, nullptr where it reaches the tree's edge.
    void rangeOf(int depth, const char** lo, const char** hi) const {
        *lo = nullptr;
        *hi = nullptr;
        for (int above = depth - 1; above >= 0; --above) {
            const Inner* parent = mNodes[above];
            const uint32_t child = mChildren[above];
            if (*lo == nullptr && child > 0) *lo = parent->mTexts[child - 1];
            if (*hi == nullptr && child < parent->mCount) *hi = parent->mTexts[child];
        }
    }

    Inner* mNodes[kMaxHeight];
    uint32_t mChildren[kMaxHeight];
};

// A leaf at half its slots, with its key and allocation, for each entry; an inner node at half its
// slots for every half-full leaf's worth of children, and the levels above it at most as much
// again.
const size_t NameBTree::kBytesPerEntry =
        sizeof(hidl_string) + kAllocationOverhead +
        (sizeof(Leaf) + kAllocationOverhead) / (kLeafSlots / 2) +
        2 * (sizeof(Inner) + kAllocationOverhead) / ((kInnerSlots / 2) * (kLeafSlots / 2)) + 1;

NameBTree::NameBTree() = default;

NameBTree::~NameBTree() {
    destroy(mRoot, mHeight);
}

void NameBTree::destroy(Node* node, int height) {
    if (node == nullptr) return;
    if (height == 0) {
        delete static_cast<Leaf*>(node);
        return;
    }
    Inner* inner = static_cast<Inner*>(node);
    for (uint32_t i = 0; i <= inner->mCount; ++i) destroy(inner->mChildren[i], height - 1);
    delete inner;
}

// Inline in both callers: a small tree's descent is shorter than a call.
__attribute__((always_inline)) inline NameBTree::Leaf* NameBTree::descend(Probe& probe,
                                                                          Path& path) const {
    Node* node = mRoot;
    for (int depth = 0; depth < mHeight; ++depth) {
        Inner* inner = static_cast<Inner*>(node);
        const Place place = probe.locateIn(*inner);
        const uint32_t child = place.lower + (place.equal ? 1 : 0);
        path.mNodes[depth] = inner;
        path.mChildren[depth] = child;
        node = inner->mChildren[child];
        if (depth + 1 < mHeight) {
            static_cast<const Inner*>(node)->prefetchSearch();
        } else {
            static_cast<const Leaf*>(node)->prefetchSearch();
        }
    }
    return static_cast<Leaf*>(node);
}

hidl_handle* NameBTree::find(const hidl_string& name) {
    if (mRoot == nullptr) return nullptr;
    Probe probe(name);
    // A name without the prefix all keys share is none of them, and the nodes at the tree's
    // edges could not place it.
    if (!probe.startsWith(mEdgeText, mEdgePrefix)) return nullptr;
    Path path;
    Leaf* leaf = descend(probe, path);
    const Place place = probe.locateIn(*leaf);
    return place.equal ? &leaf->mHandles[place.lower] : nullptr;
}

hidl_handle* NameBTree::findOrInsert(const hidl_string& name) {
    if (mRoot == nullptr) {
        mRoot = new (std::nothrow) Leaf;
        if (mRoot == nullptr) return nullptr;
    }
    Probe probe(name);
    if (!probe.startsWith(mEdgeText, mEdgePrefix)) {
        mEdgePrefix = sharedPrefix(mEdgeText, probe.mText);
        setEdgePrefix();
    }
    Path path;
    Leaf* leaf = descend(probe, path);
    const Place place = probe.locateIn(*leaf);
    if (place.equal) return &leaf->mHandles[place.lower];

    // All that can fail comes first: the key's copy and every node the splits will need.
    OwnedKey key(newKey(name));
    if (key == nullptr) return nullptr;
    int splits = 0;  // levels that split, from the leaf up
    if (leaf->mCount + 1 == kLeafSlots) {
        splits = 1;
        while (splits <= mHeight && path.mNodes[mHeight - splits]->mCount + 1 == kInnerSlots) {
            ++splits;
        }
    }
    const bool newRoot = splits == mHeight + 1;
    if (newRoot && mHeight == kMaxHeight) abort();
    std::unique_ptr<Leaf> spareLeaf;
    if (splits > 0) {
        spareLeaf.reset(new (std::nothrow) Leaf);
        if (spareLeaf == nullptr) return nullptr;
    }
    std::unique_ptr<Inner> spareInners[kMaxHeight];
    const int inners = std::max(splits - 1, 0) + (newRoot ? 1 : 0);
    for (int i = 0; i < inners; ++i) {
        spareInners[i].reset(new (std::nothrow) Inner);
        if (spareInners[i] == nullptr) return nullptr;
    }

    leaf->insertAt(place.lower, std::move(key));
    hidl_handle* slot = &leaf->mHandles[place.lower];
    if (mSize++ == 0) {
        // The first name: all the tree's names share all of it.
        mEdgeText = leaf->text(0);
        mEdgePrefix = static_cast<uint32_t>(strlen(mEdgeText));
        setPrefix(*leaf, mEdgePrefix);
    }
    if (splits == 0) return slot;

    const char* lo;
    const char* hi;
    path.rangeOf(mHeight, &lo, &hi);
    Leaf* rightLeaf = spareLeaf.release();
    const char* separator = leaf->splitInto(*rightLeaf, lo, hi, mEdgePrefix);
    if (place.lower >= leaf->mCount) slot = &rightLeaf->mHandles[place.lower - leaf->mCount];

    Node* right = rightLeaf;
    int spare = 0;
    for (int depth = mHeight - 1; depth >= 0; --depth) {
        Inner* parent = path.mNodes[depth];
        parent->insertAt(path.mChildren[depth], separator, right);
        if (parent->mCount < kInnerSlots) return slot;
        path.rangeOf(depth, &lo, &hi);
        Inner* sibling = spareInners[spare++].release();
        separator = parent->splitInto(*sibling, lo, hi, mEdgePrefix);
        right = sibling;
    }
    Inner* root = spareInners[spare].release();
    root->mPrefix = mEdgePrefix;
    root->mChildren[0] = mRoot;
    root->insertAt(0, separator, right);
    mRoot = root;
    ++mHeight;
    return slot;
}

// The nodes along the tree's two edges, whose ranges are open, take the edge prefix.
void NameBTree::setEdgePrefix() {
    for (const bool first : {true, false}) {
        Node* node = mRoot;
        for (int depth = 0; depth < mHeight; ++depth) {
            Inner* inner = static_cast<Inner*>(node);
            setPrefix(*inner, mEdgePrefix);
            node = inner->mChildren[first ? 0 : inner->mCount];
        }
        setPrefix(*static_cast<Leaf*>(node), mEdgePrefix);
    }
}

void NameBTree::forEach(
        const std::function<void(const hidl_string&, const hidl_handle&)>& visit) const {
    if (mRoot != nullptr) this->visit(mRoot, mHeight, visit);
}

void NameBTree::visit(
        const Node* node, int height,
        const std::function<void(const hidl_string&, const hidl_handle&)>& visit) const {
    if (height == 0) {
        const Leaf* leaf = static_cast<const Leaf*>(node);
        for (uint32_t i = 0; i < leaf->mCount; ++i) visit(*leaf->mKeys[i], leaf->mHandles[i]);
        return;
    }
    const Inner* inner = static_cast<const Inner*>(node);
    for (uint32_t i = 0; i <= inner->mCount; ++i)
        this->visit(inner->mChildren[i], height - 1, visit);
}

}  // namespace android::hardware::zorva::V1_0::implementation
