// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <utility>

#include <utils/Errors.h>
#include <utils/StrongPointer.h>

namespace android::hardware {

// The outcome of an interface call: an exception code (EX_NONE for none), the transport's error
// code behind an EX_TRANSACTION_FAILED, and a message.
class Status final {
public:
    enum Exception {
        EX_NONE = 0,
        EX_SECURITY = -1,
        EX_BAD_PARCELABLE = -2,
        EX_ILLEGAL_ARGUMENT = -3,
        EX_NULL_POINTER = -4,
        EX_ILLEGAL_STATE = -5,
        EX_NETWORK_MAIN_THREAD = -6,
        EX_UNSUPPORTED_OPERATION = -7,
        EX_HAS_REPLY_HEADER = -128,
        EX_TRANSACTION_FAILED = -129,
    };

    static Status ok();
    static Status fromExceptionCode(int32_t exceptionCode);
    static Status fromExceptionCode(int32_t exceptionCode, const char* message);
    // OK gives ok(); any other value gives EX_TRANSACTION_FAILED carrying it.
    static Status fromStatusT(status_t status);

    Status() = default;

    void setException(int32_t ex, const char* message);
    void setFromStatusT(status_t status);

    int32_t exceptionCode() const { return mException; }
    status_t transactionError() const {
        return mException == EX_TRANSACTION_FAILED ? mErrorCode : OK;
    }
    const std::string& exceptionMessage() const { return mMessage; }
    bool isOk() const { return mException == EX_NONE; }

    std::string description() const;

private:
    Status(int32_t exceptionCode, int32_t errorCode, std::string message);

    int32_t mException = EX_NONE;
    int32_t mErrorCode = OK;
    std::string mMessage;
};

std::ostream& operator<<(std::ostream& stream, const Status& s);

namespace details {

// The status part of every Return. A failed status that nobody looked at ends the process when
// the Return goes: an ignored transport failure is a bug on the device too.
class return_status {
public:
    return_status() = default;
    return_status(const Status& s) : mStatus(s) {}
    return_status(const return_status&) = delete;
    return_status& operator=(const return_status&) = delete;
    return_status(return_status&& other) noexcept;
    return_status& operator=(return_status&& other) noexcept;
    ~return_status();

    bool isOk() const {
        mCheckedStatus = true;
        return mStatus.isOk();
    }
    bool isDeadObject() const {
        return !isOk() && mStatus.exceptionCode() == Status::EX_TRANSACTION_FAILED &&
               mStatus.transactionError() == DEAD_OBJECT;
    }
    // Ends the process with the description unless the status is OK.
    void assertOk() const;
    std::string description() const {
        mCheckedStatus = true;
        return mStatus.description();
    }
    const Status& getStatus() const {
        mCheckedStatus = true;
        return mStatus;
    }

protected:
    // Runs before a value is read out of a Return: reading the value of a failed call is fatal.
    void onValueRetrieval() const;

private:
    Status mStatus;
    mutable bool mCheckedStatus = false;
};

}  // namespace details

template <typename T>
class Return : public details::return_status {
public:
    Return(T v) : details::return_status(), mVal(std::move(v)) {}
    Return(Status s) : details::return_status(s), mVal{} {}
    Return(Return&& other) = default;
    Return& operator=(Return&& other) = default;
    ~Return() = default;

    operator T() const {
        onValueRetrieval();
        return mVal;
    }
    T withDefault(T t) { return isOk() ? mVal : t; }

private:
    T mVal;
};

template <typename T>
class Return<sp<T>> : public details::return_status {
public:
    Return(sp<T> v) : details::return_status(), mVal(std::move(v)) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Return(sp<U> v) : details::return_status(), mVal(v) {}
    Return(Status s) : details::return_status(s) {}
    Return(Return&& other) = default;
    Return& operator=(Return&& other) = default;
    ~Return() = default;

    operator sp<T>() const {
        onValueRetrieval();
        return mVal;
    }
    sp<T> withDefault(sp<T> t) { return isOk() ? mVal : t; }

private:
    sp<T> mVal;
};

template <>
class Return<void> : public details::return_status {
public:
    Return() : details::return_status() {}
    Return(const Status& s) : details::return_status(s) {}
    Return(Return&& other) = default;
    Return& operator=(Return&& other) = default;
    ~Return() = default;
};

inline Return<void> Void() {
    return Return<void>();
}

}  // namespace android::hardware
