// SPDX-License-Identifier: Apache-2.0
#include "Marshal.h"

#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>
#include <unistd.h>

#include <map>

#include "Calls.h"
#include "Exports.h"
#include "Proxies.h"
#include "Server.h"
#include "parcel/ParcelWire.h"

namespace android::hardware::details {

status_t flattenBinders(const Parcel& parcel, pid_t recipient, std::vector<BinderRef>* out) {
    out->clear();
    for (const sp<IBinder>& object : ParcelWire::objects(parcel)) {
        BinderRef ref;
        if (BHwBinder* local = object->localBinder(); local != nullptr) {
            if (status_t err = ExportTable::instance().exportForTransfer(local, recipient, &ref.id);
                err != OK) {
                return err;
            }
            ref.endpoint = Server::instance().endpointName();
        } else if (BpHwBinder* remote = object->remoteBinder(); remote != nullptr) {
            ref.endpoint = ProxyTable::endpointOf(remote);
            ref.id = ProxyTable::idOf(remote);
            if (status_t err = acquireRemote(ref.endpoint, ref.id, recipient); err != OK)
                return err;
        } else {
            return BAD_TYPE;
        }
        out->push_back(std::move(ref));
    }
    return OK;
}

namespace {

// The binder table of a message that arrived: each reference becomes an object (a count taken
// over, a proxy) only when the reader reads it. One that is never read moves nothing: its count
// expires at its owner.
class ReceivedBinders : public BinderSource {
public:
    ReceivedBinders(std::vector<BinderRef>&& refs, std::string own)
        : mRefs(std::move(refs)), mOwn(std::move(own)) {}

    sp<IBinder> resolve(size_t index) override {
        const BinderRef& ref = mRefs[index];
        if (ref.endpoint == mOwn) return ExportTable::instance().takeBack(ref.id);
        return ProxyTable::instance().obtain(ref.endpoint, ref.id, true);
    }

private:
    std::vector<BinderRef> mRefs;
    std::string mOwn;
};

}  // namespace

status_t unflatten(Envelope&& message, Parcel* parcel) {
    if (message.binders.empty()) {
        ParcelWire::adopt(parcel, std::move(message.data), std::move(message.fds), {});
        return OK;
    }
    // Checked before anything moves: every reference to one of our own objects must be one
    // that was on its way to us.
    std::string own = Server::instance().endpointName();
    std::map<uint64_t, size_t> ownIds;
    for (const BinderRef& ref : message.binders) {
        if (ref.endpoint == own) ownIds[ref.id]++;
    }
    for (const auto& [id, count] : ownIds) {
        if (ExportTable::instance().inFlightTo(getpid(), id) < count) return BAD_VALUE;
    }
    std::vector<sp<IBinder>> objects(message.binders.size());
    ParcelWire::adopt(
            parcel, std::move(message.data), std::move(message.fds), std::move(objects),
            std::make_unique<ReceivedBinders>(std::move(message.binders), std::move(own)));
    return OK;
}

status_t sendParcel(Connection* connection, const Envelope& head, const Parcel* parcel,
                    int stallMs) {
    std::vector<BinderRef> binders;
    if (parcel != nullptr) {
        if (status_t err = flattenBinders(*parcel, connection->pid, &binders); err != OK) {
            return err;
        }
    }
    return sendFlattened(connection, head, parcel, binders, stallMs);
}

status_t sendFlattened(Connection* connection, const Envelope& head, const Parcel* parcel,
                       const std::vector<BinderRef>& binders, int stallMs) {
    // Writing our first object may have given us an endpoint: the peer must know it before it
    // reads the reference, or its calls back to us could not find this connection.
    if (status_t err = announce(connection); err != OK) return err;
    if (parcel == nullptr) return connection->send(head, {}, {}, {}, stallMs);
    return connection->send(head, ParcelWire::bytes(*parcel), binders, ParcelWire::fds(*parcel),
                            stallMs);
}

}  // namespace android::hardware::details
