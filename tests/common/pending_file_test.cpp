#include "common/pending_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;
using testsupport::fileNamesIn;
using testsupport::readTextFile;
using testsupport::TempDirectory;
using testsupport::writeTextFile;

// The id of a process that has ended (and been reaped), so nothing runs under it for now.
pid_t endedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// What a run that ends in each way leaves under the final name: the new file only when it was committed
// whole, and nothing hidden beside it.
TEST(PendingFile, TheFinalNameHoldsTheOldFileOrTheWholeNewOneAndNothingIsLeftBeside) {
    struct Case {
        const char* name;
        bool removeWritten;    // the file being written is removed during the run
        bool removeDirectory;  // so is its whole directory
        bool commits;
    };
    const Case cases[] = {
        {"committed", false, false, true},
        {"the written file removed", true, false, false},
        {"the directory removed", false, true, false},
        {"never committed", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory root;
        const std::string directory = root.file("out");
        fs::create_directory(directory);
        const std::string final = directory + "/result.txt";
        writeTextFile(final, "old\n");
        std::string error;
        bool committed = false;
        {
            PendingFile pending(final);
            writeTextFile(pending.path(), "new\n");
            if (c.removeWritten) fs::remove(pending.path());
            if (c.removeDirectory) fs::remove_all(directory);
            if (c.commits || c.removeWritten || c.removeDirectory) committed = pending.commit(error);
        }
        EXPECT_EQ(committed, c.commits) << error;
        if (c.removeDirectory) {
            EXPECT_NE(error.find("its directory (" + directory + ") was removed during the run"),
                      std::string::npos)
                << error;
            continue;
        }
        if (c.removeWritten) {
            EXPECT_NE(error.find("was removed during the run; " + final + " was not written"),
                      std::string::npos)
                << error;
        }
        EXPECT_EQ(readTextFile(final), c.commits ? "new\n" : "old\n");
        EXPECT_EQ(fileNamesIn(directory), std::vector<std::string>{"result.txt"});
    }
}

TEST(PendingFile, ALinkAtTheFinalNameIsReplacedAndWhatItPointsToKept) {
    TempDirectory directory;
    writeTextFile(directory.file("elsewhere.txt"), "someone else's\n");
    fs::create_symlink(directory.file("elsewhere.txt"), directory.file("result.txt"));
    // A link where this process's pending file goes (left by an earlier process with the same id) is not
    // written through either.
    PendingFile pending(directory.file("result.txt"));
    fs::create_symlink(directory.file("elsewhere.txt"), pending.path());
    PendingFile again(directory.file("result.txt"));
    writeTextFile(again.path(), "new\n");
    std::string error;
    ASSERT_TRUE(again.commit(error)) << error;
    EXPECT_FALSE(fs::is_symlink(directory.file("result.txt")));
    EXPECT_EQ(readTextFile(directory.file("result.txt")), "new\n");
    EXPECT_EQ(readTextFile(directory.file("elsewhere.txt")), "someone else's\n");
}

TEST(PendingFile, PendingFilesOfEndedProcessesAreRemovedAndThoseOfRunningOnesKept) {
    TempDirectory directory;
    const std::string ended = directory.file(".result.partial-" + std::to_string(endedProcess()) + ".avi");
    const std::string live = directory.file(".result.partial-" + std::to_string(getppid()) + ".avi");
    const std::vector<std::string> others = {
        directory.file(".result.partial-12x.avi"), directory.file(".other.partial-1.avi"),
        directory.file("result.partial-1.avi"), directory.file(".result.partial-1.txt")};
    for (const std::string& path : others) writeTextFile(path, "x");
    writeTextFile(ended, "left by a killed run");
    writeTextFile(live, "a run still going");
    EXPECT_EQ(abandonedPendingFiles(directory.file("result.avi")), std::vector<std::string>{ended});
    { PendingFile pending(directory.file("result.avi")); }
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(live));
    for (const std::string& path : others) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
