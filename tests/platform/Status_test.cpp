// SPDX-License-Identifier: Apache-2.0
#include <hidl/Status.h>

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using android::status_t;
using android::hardware::Return;
using android::hardware::Status;
using ::testing::HasSubstr;

namespace {

// The described column is only a substring of the text. The last row has no symbolic name to find,
// so its text must give the number and then the system's words for errno 5.
TEST(Status, FromStatusT) {
    struct Case {
        status_t status;
        bool ok;
        const char* described;
    };
    const Case cases[] = {
            {android::OK, true, "No error"},
            {android::DEAD_OBJECT, false, "DEAD_OBJECT"},
            {android::BAD_VALUE, false, "BAD_VALUE"},
            {android::FAILED_TRANSACTION, false, "FAILED_TRANSACTION"},
            {-5, false, "Unknown error -5 (Input/output error)"},
    };
    for (const Case& c : cases) {
        const Status s = Status::fromStatusT(c.status);
        EXPECT_EQ(s.isOk(), c.ok) << c.described;
        EXPECT_EQ(s.exceptionCode(), c.ok ? Status::EX_NONE : Status::EX_TRANSACTION_FAILED);
        // The status_t comes back unchanged, although every failing row shares the one exception
        // code EX_TRANSACTION_FAILED.
        EXPECT_EQ(s.transactionError(), c.status);
        EXPECT_THAT(s.description(), HasSubstr(c.described));
    }
}

TEST(Status, ExceptionWithMessageIsDescribed) {
    const Status s = Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT, "name too long");
    EXPECT_FALSE(s.isOk());
    // An exception is not a transport error: transactionError() stays OK here while isOk() is
    // false, so a caller that looks only at transactionError() would miss this failure.
    EXPECT_EQ(s.transactionError(), android::OK);
    EXPECT_THAT(s.description(), HasSubstr("EX_ILLEGAL_ARGUMENT"));
    EXPECT_THAT(s.description(), HasSubstr("name too long"));
    std::ostringstream streamed;
    streamed << s;
    EXPECT_EQ(streamed.str(), s.description());
}

// A failed Return aborts the process when it is destroyed unchecked, as the death tests below
// show. Reaching the end of each block alive is therefore part of what is tested.
TEST(Return, CheckedFailureEndsQuietly) {
    {
        Return<int> r(Status::fromStatusT(android::DEAD_OBJECT));
        EXPECT_FALSE(r.isOk());
        EXPECT_TRUE(r.isDeadObject());
        // The call failed, so the fallback 7 comes back; converting r to int instead would abort.
        EXPECT_EQ(r.withDefault(7), 7);
    }
    {
        Return<void> r(Status::fromStatusT(android::TIMED_OUT));
        // description() is the only call on r, so this block also relies on it counting as a
        // check.
        EXPECT_THAT(r.description(), HasSubstr("TIMED_OUT"));
    }
    {
        // A moved-from Return is not the one that must be checked.
        Return<void> source(Status::fromStatusT(android::DEAD_OBJECT));
        // The move passes the duty to check on to target. source is destroyed without being asked,
        // and target is settled by isOk().
        Return<void> target(std::move(source));
        EXPECT_FALSE(target.isOk());
    }
    Return<int> ok(5);
    EXPECT_EQ(static_cast<int>(ok), 5);
}

using ReturnDeathTest = ::testing::Test;

// EXPECT_DEATH runs the statement in a child process and matches the pattern against its stderr.
// The inner braces end r's life inside that statement, which is where the abort must come.
TEST_F(ReturnDeathTest, UncheckedFailureAborts) {
    EXPECT_DEATH({ Return<void> r(Status::fromStatusT(android::DEAD_OBJECT)); },
                 "not checked.*DEAD_OBJECT");
}

// The assignment would lose the failed status, so it must abort there, with a message different
// from the one at destruction.
TEST_F(ReturnDeathTest, OverwritingUncheckedFailureAborts) {
    EXPECT_DEATH(
            {
                Return<void> r(Status::fromStatusT(android::DEAD_OBJECT));
                r = Return<void>();
            },
            "overwritten before it was checked");
}

// r.isOk() settles the duty to check, so the abort has to come from the conversion to int and not
// from the destructor.
TEST_F(ReturnDeathTest, ReadingValueOfFailedCallAborts) {
    EXPECT_DEATH(
            {
                Return<int> r(Status::fromExceptionCode(Status::EX_SECURITY));
                r.isOk();
                static_cast<void>(static_cast<int>(r));
            },
            "retrieve value from failed HIDL call.*EX_SECURITY");
}

TEST_F(ReturnDeathTest, AssertOkShowsTheStatus) {
    Return<void> fine;
    // A good status passes through assertOk() in the test process itself; only the failed one
    // needs a child.
    fine.assertOk();
    EXPECT_DEATH(
            {
                Return<void> r(Status::fromExceptionCode(Status::EX_ILLEGAL_STATE, "no store"));
                r.assertOk();
            },
            "Failed HIDL return status: .*EX_ILLEGAL_STATE.*no store");
}

}  // namespace
