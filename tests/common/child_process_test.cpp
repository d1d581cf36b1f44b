#include "common/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> entriesNamed(const std::vector<std::string>& environment, const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& entry : environment)
        if (entry.compare(0, name.size() + 1, name + "=") == 0 || entry == name) found.push_back(entry);
    return found;
}

// A change replaces the inherited variable (once, not beside it), a bare name removes it, a name that only
// shares a prefix is left alone, and what is neither changed nor removed passes on.
TEST(ChildEnvironment, ChangesReplaceOrRemoveByWholeNameAndKeepTheRest) {
    setenv("SCENECAST_CHILD_KEPT", "kept", 1);
    setenv("SCENECAST_CHILD_SET", "old", 1);
    setenv("SCENECAST_CHILD_SET_LONGER", "other", 1);
    setenv("SCENECAST_CHILD_GONE", "gone", 1);

    const std::vector<std::string> environment =
        environmentWith({"SCENECAST_CHILD_SET=new=value", "SCENECAST_CHILD_GONE", "SCENECAST_CHILD_NEW="});

    struct Case {
        const char* name;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"SCENECAST_CHILD_KEPT", {"SCENECAST_CHILD_KEPT=kept"}},
        {"SCENECAST_CHILD_SET", {"SCENECAST_CHILD_SET=new=value"}},
        {"SCENECAST_CHILD_SET_LONGER", {"SCENECAST_CHILD_SET_LONGER=other"}},
        {"SCENECAST_CHILD_GONE", {}},
        {"SCENECAST_CHILD_NEW", {"SCENECAST_CHILD_NEW="}},
    };
    for (const Case& c : cases) EXPECT_EQ(entriesNamed(environment, c.name), c.expected) << c.name;
    EXPECT_EQ(environment.back(), "SCENECAST_CHILD_NEW=") << "the changes come last, in their order";

    for (const char* name : {"SCENECAST_CHILD_KEPT", "SCENECAST_CHILD_SET", "SCENECAST_CHILD_SET_LONGER",
                             "SCENECAST_CHILD_GONE"})
        unsetenv(name);
}

}  // namespace
