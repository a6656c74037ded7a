// SPDX-License-Identifier: Apache-2.0
// Seeds of client and manager: calls and requests with the scripted peer's answers, made of
// real requests and replies.
#include <android/hidl/base/1.0/IHwBase.h>
#include <android/hidl/manager/1.0/IHwServiceManager.h>
#include <android/hidl/manager/1.0/IServiceManager.h>
#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <hidl/HidlBinderSupport.h>
#include <hwbinder/Binder.h>

#include "MessageFormat.h"
#include "Seeds.h"
#include "manager/ManagerWire.h"
#include "support/ParcelValues.h"

using namespace android;
using namespace android::hardware;
using namespace android::hardware::details;
using namespace android::hidl::base::V1_0;
using namespace android::hidl::manager::V1_0;

namespace zorva_fuzz {

namespace {

// The message points to the parcel instead of holding it, so the parcel has to live until the
// message has been spelled into a seed.
SpelledMessage reply(const Parcel& parcel, std::vector<SpelledBinder> binders = {}) {
    return SpelledMessage{Kind::kReply, 0, 0, 0, &parcel, std::move(binders)};
}

// The parcels that the seeds send back, built once and shared. Those for replies start with a
// Status, as a real reply does, followed by the value if there is one; registration is a request
// the peer makes itself and starts with an interface token instead.
struct Replies {
    explicit Replies(int fd) {
        native_handle_t* handle = native_handle_create(1, 1);
        handle->data[0] = fd;
        handle->data[1] = 42;
        writeToParcel(Status::ok(), &found);
        found.writeInt32(1);
        // The parcel gets the caller's descriptor itself, not a duplicate, so building the replies
        // opens none.
        found.writeNativeHandleNoDup(handle);
        writeToParcel(Status::ok(), &chain);
        writeStringVec(&chain, hidl_vec<hidl_string>{kZorva, IBase::descriptor});
        writeToParcel(Status::ok(), &descriptor);
        writeString(&descriptor, kZorva);
        writeToParcel(Status::ok(), &hashes);
        writeHashChain(&hashes, HashChain(2));
        writeToParcel(Status::ok(), &info);
        DebugInfo debugInfo{};
        debugInfo.pid = 7;
        writeDebugInfo(&info, debugInfo);
        writeToParcel(Status::ok(), &service);
        // The one binder in this parcel: a message made of it comes with one SpelledBinder, as in
        // reply(r.service, {{1, 1}}).
        service.writeStrongBinder(new BHwBinder());
        writeToParcel(Status::ok(), &yes);
        yes.writeBool(true);
        writeToParcel(Status::ok(), &names);
        writeStringVec(&names, hidl_vec<hidl_string>{"android.hardware.zorva@1.0::IZorva/default"});
        writeToParcel(Status::ok(), &dump);
        DebugInfoList list(1);
        list[0].interfaceName = kZorva;
        list[0].instanceName = "default";
        list[0].pid = 7;
        writeDebugInfoList(&dump, list);
        writeToParcel(Status::ok(), &ok);
        // A refusal whose text holds a terminal control sequence, so that a client which prints it
        // meets more than plain characters.
        writeToParcel(Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "held\x1b[2K"), &refused);
        // Written in the order of the call's arguments: interface, instance, then the flag for a
        // service that was there before.
        registration.writeInterfaceToken(IServiceNotification::descriptor);
        writeStrings(&registration, hidl_string(kZorva), hidl_string("default"));
        registration.writeBool(false);
        // Frees the handle's memory without closing the descriptor, which stays the caller's.
        native_handle_delete(handle);
    }
    Parcel found, chain, descriptor, hashes, info, service, yes, names, dump, ok, refused,
            registration;
};

// client: u8 calls, then per call u8 method, u8 choice (and a name for methods 0 and 1), then
// the script. An answer names the client's endpoint first, then the peer's own; the ids of
// the request's binders come first.
class ClientSeed {
public:
    // For methods 0 and 1 the name follows with its length in one byte, so it may have at most 255
    // bytes: call(0, 0, "camera.flag") adds 0, 0, 11 and the 11 characters. For other methods a
    // name given here is dropped.
    ClientSeed& call(uint8_t method, uint8_t choice, const std::string& name = "") {
        mCalls.insert(mCalls.end(), {method, choice});
        if (method == 0 || method == 1) {
            mCalls.push_back(static_cast<uint8_t>(name.size()));
            mCalls.insert(mCalls.end(), name.begin(), name.end());
        }
        ++mCount;
        return *this;
    }
    // Answers gather apart from the calls, so writing an answer behind its call is for the reader;
    // the input holds the calls first and the whole script after them.
    ClientSeed& answer(const std::vector<SpelledMessage>& messages) {
        appendAnswer(&mScript, messages);
        return *this;
    }
    void write(const char* name) {
        // The count is stored less one, so at least one call must have been added: one call gives
        // 0, the four of "base-readers" give 3.
        std::vector<uint8_t> input{static_cast<uint8_t>(mCount - 1)};
        input.insert(input.end(), mCalls.begin(), mCalls.end());
        input.push_back(0);  // the script's flags
        input.insert(input.end(), mScript.begin(), mScript.end());
        writeSeed("client", name, input);
    }

private:
    size_t mCount = 0;
    std::vector<uint8_t> mCalls;
    std::vector<uint8_t> mScript;
};

void clientSeeds(const Replies& r) {
    ClientSeed().call(0, 0, "camera.flag").answer({reply(r.found)}).write("get-found");
    ClientSeed()
            .call(2, 0)
            .answer({reply(r.chain)})
            .call(3, 0)
            .answer({reply(r.descriptor)})
            .call(4, 0)
            .answer({reply(r.hashes)})
            .call(5, 0)
            .answer({reply(r.info)})
            .write("base-readers");
    // One call, two answers: the peer spends an answer on each two-way request or acquire it
    // receives, not on each call of the seed. Here the service comes first and the chain answers
    // what the client asks next.
    ClientSeed()
            .call(9, 1)
            .answer({reply(r.service, {{1, 1}})})
            .answer({reply(r.chain)})
            .write("get-then-cast");
    // A single answer of two messages. The peer judges an answer by its last message, so the reply
    // has to come second; a one-way call at the end would make it hang up.
    ClientSeed()
            .call(13, 0)
            .answer({SpelledMessage{Kind::kTransaction, 0, SERVICE_NOTIFICATION_ON_REGISTRATION,
                                    IBinder::FLAG_ONEWAY, &r.registration},
                     reply(r.yes)})
            .write("listener-called-back");
    ClientSeed()
            .call(10, 0x80)
            .answer({reply(r.ok)})
            .answer({reply(r.yes)})
            .write("add-acquired-service");
    // The last of the three calls gets an exception status in place of a value.
    ClientSeed()
            .call(11, 0)
            .answer({reply(r.names)})
            .call(14, 0)
            .answer({reply(r.dump)})
            .call(12, 0)
            .answer({reply(r.refused)})
            .write("lists");
    ClientSeed()
            .call(15, 1)
            .answer({reply(r.service, {{1, 1}})})
            .answer({reply(r.chain)})
            .answer({reply(r.chain)})
            .write("try-get-service");
}

// manager: u16 length of the steps, the steps, then the script. A client's words: endpoints the
// manager's, the peer's, our claim, the other process's claim, a gone process's; ids 0 to 3. An
// answer names the manager's endpoint first, then the peer's own.
class ManagerSeed {
public:
    // asOther turns into the step's code: 0 connects from the fuzzer, 1 from the other process.
    ManagerSeed& connect(uint8_t slot, bool asOther = false) { return step(asOther, slot); }
    // A hello is sent by the same step as a request, code 2. The endpoint is an index into the
    // words above: 2 is our own claim, 3 the other process's.
    ManagerSeed& hello(uint8_t slot, uint8_t endpoint) {
        step(2, slot);
        appendHello(&mSteps, endpoint);
        return *this;
    }
    ManagerSeed& send(uint8_t slot, const SpelledMessage& m) {
        step(2, slot);
        appendSpelled(&mSteps, m);
        return *this;
    }
    // Stored less one, so turns runs from 1 to 256: serve(4) adds 4, 0, 3.
    ManagerSeed& serve(int turns) { return step(4, 0).arg(static_cast<uint8_t>(turns - 1)); }
    ManagerSeed& drain(uint8_t slot) { return step(5, slot); }
    ManagerSeed& pass(uint8_t which) { return step(7, 0).arg(which); }
    ManagerSeed& answer(const std::vector<SpelledMessage>& messages) {
        appendAnswer(&mScript, messages);
        return *this;
    }
    // The length goes low byte first, so that the reader knows where the steps end and the script
    // begins: 300 bytes of steps are written as 44, 1. It has two bytes, so the steps must stay
    // below 65536.
    void write(const char* name, bool repeatLast = false) {
        std::vector<uint8_t> input{static_cast<uint8_t>(mSteps.size()),
                                   static_cast<uint8_t>(mSteps.size() >> 8)};
        input.insert(input.end(), mSteps.begin(), mSteps.end());
        // Bit 0 of the script's flags: when set, the peer goes on giving its last answer once the
        // others are used up.
        input.push_back(repeatLast);
        input.insert(input.end(), mScript.begin(), mScript.end());
        writeSeed("manager", name, input);
    }

private:
    ManagerSeed& step(uint8_t which, uint8_t slot) {
        mSteps.insert(mSteps.end(), {which, slot});
        return *this;
    }
    ManagerSeed& arg(uint8_t value) {
        mSteps.push_back(value);
        return *this;
    }
    std::vector<uint8_t> mSteps;
    std::vector<uint8_t> mScript;
};

// Requests to the manager, as a client writes them. add holds an instance name and a binder but no
// interface, which is why its seeds supply a chain for the manager to ask for.
struct Requests {
    Requests() {
        add.writeInterfaceToken(IServiceManager::descriptor);
        writeString(&add, "default");
        add.writeStrongBinder(new BHwBinder());
        get.writeInterfaceToken(IServiceManager::descriptor);
        writeStrings(&get, hidl_string(kZorva), hidl_string("default"));
        listen.writeInterfaceToken(IServiceManager::descriptor);
        writeStrings(&listen, hidl_string(kZorva), hidl_string(""));
        listen.writeStrongBinder(new BHwBinder());
        // A token and no arguments, so the same parcel serves for the list and for the debug dump.
        list.writeInterfaceToken(IServiceManager::descriptor);
    }
    Parcel add, get, listen, list;
};

// Flags of 0 make it a two-way call, so a reply is due. As in reply, the parcel has to outlive the
// message.
SpelledMessage request(uint32_t code, const Parcel& parcel,
                       std::vector<SpelledBinder> binders = {}) {
    return SpelledMessage{Kind::kTransaction, 0, code, 0, &parcel, std::move(binders)};
}

void managerSeeds(const Replies& r) {
    const Requests q;
    const SpelledMessage add = request(SERVICE_MANAGER_ADD, q.add, {{1, 1}});
    // Each request is followed by a drain, which takes its reply off the connection before the
    // next request goes out.
    ManagerSeed()
            .connect(0)
            .hello(0, 2)
            .send(0, add)
            .drain(0)
            .send(0, request(SERVICE_MANAGER_GET, q.get))
            .drain(0)
            .send(0, request(SERVICE_MANAGER_LIST, q.list))
            .drain(0)
            .send(0, request(SERVICE_MANAGER_DEBUG_DUMP, q.list))
            .drain(0)
            .answer({reply(r.chain)})
            .answer({reply(r.ok)})
            .write("add-get-list");
    // The listener is spelled {1, 2} and the service {1, 1}, so the manager sees two different
    // binders.
    ManagerSeed()
            .connect(0)
            .hello(0, 2)
            .send(0, request(SERVICE_MANAGER_REGISTER_FOR_NOTIFICATIONS, q.listen, {{1, 2}}))
            .drain(0)
            .send(0, add)
            .drain(0)
            .answer({reply(r.chain)})
            .write("listener-hears-of-a-registration");
    // Registrations of one process under ever new names, past its quota; each reply read
    // before the next request, as a client does. Every chain asked for is the same.
    std::vector<Parcel> adds(130);
    ManagerSeed many;
    many.connect(0).hello(0, 2);
    // The names run from "n0" to "n129", so no registration replaces an earlier one.
    for (size_t i = 0; i < adds.size(); ++i) {
        adds[i].writeInterfaceToken(IServiceManager::descriptor);
        writeString(&adds[i], "n" + std::to_string(i));
        adds[i].writeStrongBinder(new BHwBinder());
        many.send(0, request(SERVICE_MANAGER_ADD, adds[i], {{1, 1}})).drain(0);
    }
    // With repeatLast set, this one answer serves for each chain the manager asks for.
    many.answer({reply(r.chain)}).write("registrations-past-the-quota", true);
    // Slot 0 is connected by the other process and claims endpoint 3, slot 1 by the fuzzer with
    // endpoint 2. Both register "default" and get the same chain, so the second registration meets
    // the first one's.
    ManagerSeed()
            .connect(0, true)
            .hello(0, 3)
            .send(0, add)
            .drain(0)
            .connect(1)
            .hello(1, 2)
            .send(1, request(SERVICE_MANAGER_ADD, q.add, {{1, 2}}))
            .drain(1)
            .answer({reply(r.chain)})
            .answer({reply(r.chain)})
            .answer({reply(r.ok)})
            .write("held-by-another-process");
    // For each chain it is asked for, the peer asks the manager to register once more first:
    // nine deep, one more than a process may have waiting; then each gets its chain.
    SpelledMessage nested = request(SERVICE_MANAGER_ADD, q.add, {{1, 1}});
    ManagerSeed deep;
    deep.connect(0).hello(0, 2).send(0, add).drain(0);
    // Both loops run nine times, levels 0 to 8. An answer that ends in a two-way call leaves the
    // manager's own call owed; as the manager replies to the nested calls, the peer gives out the
    // chains of the second loop, one for each reply.
    for (int level = 0; level <= 8; ++level) deep.answer({nested});
    for (int level = 0; level <= 8; ++level) deep.answer({reply(r.chain)});
    deep.write("registrations-nested-past-the-quota");
    // A copy, since add itself is sent whole further down.
    SpelledMessage unfinished = add;
    unfinished.cut = 2;
    // The script stays without answers, so the peer hangs up on a manager that calls it. The
    // second client sends its request without a hello, while the first one's is still incomplete.
    ManagerSeed()
            .connect(0)
            .hello(0, 2)
            .send(0, unfinished)
            .drain(0)
            .pass(2)
            .serve(4)
            .connect(1)
            .send(1, add)
            .serve(4)
            .write("partial-request-and-time");
}

}  // namespace

// The messages of both groups point into replies, so it is built here and lives until both are
// written. fd is borrowed and stays open.
void peerSeeds(int fd) {
    const Replies replies(fd);
    clientSeeds(replies);
    managerSeeds(replies);
}

}  // namespace zorva_fuzz
