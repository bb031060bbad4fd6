/*
 * Checks where passwords may come from: a file closed to everybody but its owner, or an
 * environment variable. Both readers return an optional and explain a refusal through `problem`,
 * which must not reveal the secret itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "device/testing/temp_folder.h"
#include "irc/secrets.h"

namespace irc {
namespace {

TEST(IrcSecrets, AFileOnlyItsOwnerMayReadGivesItsFirstLine) {
    device::testing::TempFolder folder;
    const std::string path = (folder.path() / "pass").string();
    std::ofstream(path) << "s3cret\r\nsecond line\n";
    struct Case { mode_t mode; bool taken; };
    // One bit for the group or for others is enough to refuse, be it read (0640, 0604) or write
    // (0620).
    const Case cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0620, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        std::string problem;
        const auto secret = ReadSecretFile(path, problem);
        EXPECT_EQ(secret.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(*secret, "s3cret");
        } else {
            EXPECT_NE(problem.find("chmod 600"), std::string::npos) << problem;
        }
        // Holds for the accepted and the refused modes alike, since the problem text ends up in a
        // log.
        EXPECT_EQ(problem.find("s3cret"), std::string::npos);
    }
}

TEST(IrcSecrets, MissingOrEmptyFilesAndVariablesAreRefused) {
    device::testing::TempFolder folder;
    std::string problem;
    EXPECT_FALSE(ReadSecretFile((folder.path() / "none").string(), problem));
    EXPECT_NE(problem.find("No such file"), std::string::npos);
    const std::string empty = (folder.path() / "empty").string();
    // The file has a line, but an empty one. The mode is set to 0600 so that the refusal comes
    // from the emptiness and not from the permissions.
    std::ofstream(empty) << "\n";
    ::chmod(empty.c_str(), 0600);
    EXPECT_FALSE(ReadSecretFile(empty, problem));
    // A folder can be opened like a file but gives no secret.
    EXPECT_FALSE(ReadSecretFile(folder.path().string(), problem));
    ::unsetenv("VARN_IRC_TEST_SECRET");
    // The variable is unset first, so the result doesn't depend on the environment the test was
    // started in.
    EXPECT_FALSE(ReadSecretVariable("VARN_IRC_TEST_SECRET", problem));
    ::setenv("VARN_IRC_TEST_SECRET", "pw", 1);
    EXPECT_EQ(ReadSecretVariable("VARN_IRC_TEST_SECRET", problem).value_or(""), "pw");
}

}  // namespace
}  // namespace irc
