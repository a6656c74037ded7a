// SPDX-License-Identifier: Apache-2.0
#include "Marshal.h"

#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <unistd.h>

#include <map>

#include "parcel/ParcelWire.h"

namespace android::hardware::details {

namespace {

// The binder table of a message that arrived: each reference becomes an object (a count taken
// over, a proxy) only when the reader reads it. One that is never read moves nothing: its count
// expires at its owner.
class ReceivedBinders : public BinderSource {
public:
    ReceivedBinders(Transport& transport, std::vector<BinderRef>&& refs, std::string own)
        : mTransport(transport), mRefs(std::move(refs)), mOwn(std::move(own)) {}

    sp<IBinder> resolve(size_t index) override {
        const BinderRef& ref = mRefs[index];
        if (ref.endpoint == mOwn) return mTransport.exports().takeBack(ref.id);
        return mTransport.proxies().obtain(ref.endpoint, ref.id, true);
    }

private:
    Transport& mTransport;
    std::vector<BinderRef> mRefs;
    std::string mOwn;
};

}  // namespace

status_t unflattenBinders(Transport& transport, Envelope&& message, Parcel* parcel) {
    // Checked before anything moves: every reference to one of our own objects must be one
    // that was on its way to us.
    const std::string& own = transport.server().endpointName();
    std::map<uint64_t, size_t> ownIds;
    for (const BinderRef& ref : message.binders) {
        if (ref.endpoint == own) ownIds[ref.id]++;
    }
    for (const auto& [id, count] : ownIds) {
        if (transport.exports().inFlightTo(getpid(), id) < count) return BAD_VALUE;
    }
    std::vector<sp<IBinder>> objects(message.binders.size());
    ParcelWire::setObjects(parcel, std::move(objects),
                           std::make_unique<ReceivedBinders>(transport, std::move(message.binders),
                                                             std::move(own)));
    return OK;
}

status_t announce(Server& server, Connection* connection) {
    // Whoever connected to us knows where we are; our name, once we have one, never changes.
    if (!connection->initiated() || connection->toldOurName() || !server.listening()) return OK;
    return connection->announce(server.endpointName());
}

}  // namespace android::hardware::details
