#include "Marshal.h"

#include <hwbinder/Binder.h>
#include <hwbinder/BpHwBinder.h>

#include "parcel/ParcelWire.h"
#include "Calls.h"
#include "Exports.h"
#include "Proxies.h"
#include "Server.h"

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

status_t unflatten(Envelope&& message, Parcel* parcel) {
    std::vector<sp<IBinder>> objects;
    objects.reserve(message.binders.size());
    // Most messages carry no binder: they need not copy our name under the server's lock.
    const std::string own = message.binders.empty() ? "" : Server::instance().endpointName();
    for (const BinderRef& ref : message.binders) {
        if (ref.endpoint == own) {
            sp<BHwBinder> object = ExportTable::instance().takeBack(ref.id);
            if (object == nullptr) return BAD_VALUE;
            objects.push_back(std::move(object));
        } else {
            objects.push_back(ProxyTable::instance().obtain(ref.endpoint, ref.id, true));
        }
    }
    ParcelWire::adopt(parcel, std::move(message.data), std::move(message.fds), std::move(objects));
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
