// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <hwbinder/Binder.h>

namespace android::hardware {

// Base of the interfaces carried over the hardware binder.
class IInterface : public virtual RefBase {
public:
    IInterface();
    static sp<IBinder> asBinder(const IInterface* iface);
    static sp<IBinder> asBinder(const sp<IInterface>& iface);

protected:
    virtual ~IInterface();
    virtual IBinder* onAsBinder() = 0;
};

namespace details {
// Every live proxy under the RefBase it shares with its interface object, so that the binder of
// a remote interface object is found from the object alone: interface code is built without
// RTTI, so there is no cross cast from the interface to its BpHwRefBase.
void addProxy(const RefBase* object, BpHwRefBase* proxy);
void removeProxy(const RefBase* object);
// The proxy that object is part of; null for an object that is no proxy.
BpHwRefBase* findProxy(const RefBase* object);
}  // namespace details

// The proxy side of an interface: the interface's methods go to remote().
template <typename INTERFACE>
class BpInterface : public INTERFACE, public IInterface, public BpHwRefBase {
public:
    explicit BpInterface(const sp<IBinder>& remote) : BpHwRefBase(remote) {
        details::addProxy(this, this);
    }
    ~BpInterface() override { details::removeProxy(this); }

protected:
    IBinder* onAsBinder() override { return remote(); }
};

}  // namespace android::hardware
