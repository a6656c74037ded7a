// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "hidl"

#include <hidl/Status.h>

#include <log/log.h>

#include <sstream>

namespace android::hardware {

namespace {

// Returns null for a code it does not know; the stream operator then prints the number alone.
const char* exceptionName(int32_t code) {
    switch (code) {
        case Status::EX_NONE:
            return "EX_NONE";
        case Status::EX_SECURITY:
            return "EX_SECURITY";
        case Status::EX_BAD_PARCELABLE:
            return "EX_BAD_PARCELABLE";
        case Status::EX_ILLEGAL_ARGUMENT:
            return "EX_ILLEGAL_ARGUMENT";
        case Status::EX_NULL_POINTER:
            return "EX_NULL_POINTER";
        case Status::EX_ILLEGAL_STATE:
            return "EX_ILLEGAL_STATE";
        case Status::EX_NETWORK_MAIN_THREAD:
            return "EX_NETWORK_MAIN_THREAD";
        case Status::EX_UNSUPPORTED_OPERATION:
            return "EX_UNSUPPORTED_OPERATION";
        case Status::EX_HAS_REPLY_HEADER:
            return "EX_HAS_REPLY_HEADER";
        case Status::EX_TRANSACTION_FAILED:
            return "EX_TRANSACTION_FAILED";
    }
    return nullptr;
}

}  // namespace

Status::Status(int32_t exceptionCode, int32_t errorCode, std::string message)
    : mException(exceptionCode), mErrorCode(errorCode), mMessage(std::move(message)) {}

Status Status::ok() {
    return Status();
}

Status Status::fromExceptionCode(int32_t exceptionCode) {
    return Status(exceptionCode, OK, std::string());
}

Status Status::fromExceptionCode(int32_t exceptionCode, const char* message) {
    return Status(exceptionCode, OK, message != nullptr ? message : "");
}

// OK gives a status without an exception; any other value becomes EX_TRANSACTION_FAILED with the
// value kept as the error code.
Status Status::fromStatusT(status_t status) {
    Status result;
    result.setFromStatusT(status);
    return result;
}

// Resets the error code, so a transaction error set earlier does not linger beside the new
// exception.
void Status::setException(int32_t ex, const char* message) {
    mException = ex;
    mErrorCode = OK;
    mMessage = message != nullptr ? message : "";
}

void Status::setFromStatusT(status_t status) {
    mException = status == OK ? EX_NONE : EX_TRANSACTION_FAILED;
    mErrorCode = status;
    mMessage.clear();
}

std::string Status::description() const {
    std::ostringstream out;
    out << *this;
    return out.str();
}

// An EX_ILLEGAL_ARGUMENT with the message "bad" prints as Status(, the number, then ",
// EX_ILLEGAL_ARGUMENT): 'bad'". Only a failed transaction adds the text of its status_t.
std::ostream& operator<<(std::ostream& stream, const Status& s) {
    if (s.exceptionCode() == Status::EX_NONE) return stream << "No error";
    stream << "Status(" << s.exceptionCode();
    if (const char* name = exceptionName(s.exceptionCode())) stream << ", " << name;
    stream << ")";
    if (s.exceptionCode() == Status::EX_TRANSACTION_FAILED) {
        stream << ": '" << statusToString(s.transactionError()) << "'";
    }
    if (!s.exceptionMessage().empty()) stream << ": '" << s.exceptionMessage() << "'";
    return stream;
}

namespace details {

// Goes through the assignment, whose overwrite check passes because a new object holds no failure
// yet.
return_status::return_status(return_status&& other) noexcept {
    *this = std::move(other);
}

return_status& return_status::operator=(return_status&& other) noexcept {
    // Without this return, a self-move would reach the line that marks other as checked, and an
    // unchecked failure would go unnoticed.
    if (this == &other) return *this;
    // Assigning over a failure nobody looked at would lose it, so the process aborts, just as the
    // destructor does.
    if (!mCheckedStatus && !mStatus.isOk()) {
        LOG_ALWAYS_FATAL("Failed HIDL return status overwritten before it was checked: %s",
                         mStatus.description().c_str());
    }
    mStatus = other.mStatus;
    mCheckedStatus = other.mCheckedStatus;
    // The duty to check moves along with the status: the source counts as checked, so its
    // destructor stays quiet, while the target takes over the flag as it was.
    other.mCheckedStatus = true;
    return *this;
}

return_status::~return_status() {
    if (!mCheckedStatus && !mStatus.isOk()) {
        LOG_ALWAYS_FATAL("Failed HIDL return status not checked (usually a transport error): %s",
                         mStatus.description().c_str());
    }
}

// Counts as a check and aborts on failure. The flag is set even though the method is const, so a
// const result can be checked too.
void return_status::assertOk() const {
    mCheckedStatus = true;
    if (!mStatus.isOk()) {
        LOG_ALWAYS_FATAL("Failed HIDL return status: %s", mStatus.description().c_str());
    }
}

// A failed call has no value to hand out, so this aborts even if the status was checked before. On
// success, reading the value counts as the check.
void return_status::onValueRetrieval() const {
    if (!mStatus.isOk()) {
        LOG_ALWAYS_FATAL("Attempted to retrieve value from failed HIDL call: %s",
                         mStatus.description().c_str());
    }
    mCheckedStatus = true;
}

}  // namespace details

}  // namespace android::hardware
