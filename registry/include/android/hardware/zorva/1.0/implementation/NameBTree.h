// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>

#include <hidl/HidlSupport.h>

namespace android::hardware::zorva::V1_0::implementation {

// An insert-only B+tree from name to handle: unique keys ordered as strcmp orders the names' text
// (up to the first NUL), look-up and insertion logarithmic in the number of names.
//
// Built for few dependent cache misses per look-up. A node's search reads only one inline array
// of 8-byte key chunks: the bytes of each key that follow the prefix all names in the node's
// range share (at the tree's edges, the prefix all its names share), so that nodes deep in the
// tree, and names with a long common start, still tell their keys apart. The array is
// prefetched whole when the node is reached, so a level costs about one miss, and a name is
// dereferenced only when two texts agree on those 8 bytes too.
//
// Each key is a full copy (the whole size) of the name it was first stored under, allocated once
// and never moved, so the texts the nodes point into do not depend on how a hidl_string moves;
// each handle is the tree's to release. Memory comes from nothrow allocations only: an insertion
// that cannot get it says so and leaves the tree as it was. Single-threaded: callers serialise
// their calls.
class NameBTree {
public:
    NameBTree();
    ~NameBTree();
    NameBTree(const NameBTree&) = delete;
    NameBTree& operator=(const NameBTree&) = delete;

    // The handle stored under name, or nullptr.
    hidl_handle* find(const hidl_string& name);

    // The handle stored under name; when there is none, a new empty one stored under a copy of
    // name. nullptr when an allocation failed: the tree is as it was.
    hidl_handle* findOrInsert(const hidl_string& name);

    size_t size() const { return mSize; }

    // What an entry costs the tree beyond its name's bytes and NUL (and its handle's own memory):
    // its key's record, and its share of the nodes when every node is as empty as it can be.
    static const size_t kBytesPerEntry;

    // Calls visit for every entry, in key order.
    void forEach(const std::function<void(const hidl_string&, const hidl_handle&)>& visit) const;

private:
    struct Node;
    struct Leaf;
    struct Inner;
    struct Probe;
    struct Path;

    Leaf* descend(Probe& probe, Path& path) const;
    void setEdgePrefix();
    void destroy(Node* node, int height);
    void visit(const Node* node, int height,
               const std::function<void(const hidl_string&, const hidl_handle&)>& visit) const;

    Node* mRoot = nullptr;  // a leaf from the first insertion on
    int mHeight = 0;        // inner levels above the leaves
    size_t mSize = 0;
    // A key's text and the length of its prefix that all keys share: the prefix of the nodes
    // whose range reaches an edge of the tree.
    const char* mEdgeText = "";
    uint32_t mEdgePrefix = 0;
};

}  // namespace android::hardware::zorva::V1_0::implementation
