// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <hwbinder/RuntimeDirectory.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "TempDir.h"
#include "TestSupport.h"

namespace zorva_test {
namespace {

using namespace android;
using android::hardware::getRuntimeDirectory;

// Points HWBINDER_DIR at a scratch path for one test and puts the suite's directory back.
class RuntimeDirTest : public ::testing::Test {
protected:
    // Checks what getRuntimeDirectory does with the path in HWBINDER_DIR: a missing directory is
    // made with mode 0700, and an unsuitable entry already there gives PERMISSION_DENIED. SetUp
    // names a path inside the scratch directory without creating it, so each test decides what
    // stands there. The variable belongs to the whole process, which is why TearDown must set it
    // back for later tests.
    void SetUp() override {
        ASSERT_FALSE(mScratchDir.path().empty());
        mScratch = mScratchDir.path().string();
        mCandidate = mScratch + "/hwbinder";
        setenv("HWBINDER_DIR", mCandidate.c_str(), 1);
    }
    void TearDown() override { setenv("HWBINDER_DIR", zorva_test::runtimeDir().c_str(), 1); }

    testsupport::TempDir mScratchDir{"zorva-dirtest"};
    std::string mScratch, mCandidate;
};

TEST_F(RuntimeDirTest, MissingDirectoryIsCreatedPrivate) {
    std::string dir;
    ASSERT_EQ(getRuntimeDirectory(&dir), OK);
    EXPECT_EQ(dir, mCandidate);
    struct stat st;
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits: 040700 passes as
    // 0700, while 042700 would fail as 02700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(RuntimeDirTest, UnsafeDirectoriesAreRefused) {
    struct Row {
        const char* guards;
        std::function<bool(const std::string&, const std::string&)> make;
    };
    const Row rows[] = {
            {"a directory others may enter",
             [](const std::string& c, const std::string&) {
                 // The umask cuts the mode given to mkdir but not the one given to chmod. With a
                 // umask of 077, mkdir with 0755 would leave a private 0700 directory and test
                 // nothing.
                 return mkdir(c.c_str(), 0700) == 0 && chmod(c.c_str(), 0755) == 0;
             }},
            {"a symbolic link to a private directory",
             [](const std::string& c, const std::string& scratch) {
                 std::string target = scratch + "/target";
                 return mkdir(target.c_str(), 0700) == 0 && symlink(target.c_str(), c.c_str()) == 0;
             }},
            {"a file in its place",
             [](const std::string& c, const std::string&) {
                 FILE* f = fopen(c.c_str(), "w");
                 return f != nullptr && fclose(f) == 0;
             }},
            {"a directory of another user",
             [](const std::string& c, const std::string&) {
                 if (geteuid() != 0) return false;
                 return mkdir(c.c_str(), 0700) == 0 && chown(c.c_str(), 65534, 65534) == 0;
             }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.guards);
        if (!row.make(mCandidate, mScratch)) {
            ASSERT_STREQ(row.guards, "a directory of another user") << "could not set up";
            continue;  // needs root
        }
        std::string dir;
        EXPECT_EQ(getRuntimeDirectory(&dir), PERMISSION_DENIED);
        // Clears the path for the next row, whose mkdir or symlink would otherwise fail with
        // EEXIST. Of each pair, the call that does not fit the entry simply fails.
        unlink(mCandidate.c_str());
        rmdir(mCandidate.c_str());
        unlink((mScratch + "/target").c_str());
        rmdir((mScratch + "/target").c_str());
    }
}

}  // namespace
}  // namespace zorva_test
