// The memory budget moves join-and-writes earlier and changes nothing else: the same frames reach the file,
// in the same order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stitching/memory_budget.h"

namespace {

constexpr size_t MiB = 1024 * 1024;

TEST(MemoryBudget, TheVariableSetsMegabytesAndAnythingElseFallsBackToHalfTheMemory) {
    const size_t usable = 8000 * MiB;
    struct Case {
        const char* setting;  // nullptr: unset
        size_t expected;
        bool complains;
    };
    const std::vector<Case> cases = {
        {nullptr, 4000 * MiB, false}, {"512", 512 * MiB, false},  {"1", 1 * MiB, false},
        {"0", 4000 * MiB, true},      {"-5", 4000 * MiB, true},   {"12x", 4000 * MiB, true},
        {"", 4000 * MiB, true},       {"lots", 4000 * MiB, true}, {"99999999999999999999", 4000 * MiB, true},
    };
    for (const Case& c : cases) {
        std::string complaint;
        EXPECT_EQ(memoryBudgetFrom(c.setting, usable, complaint), c.expected)
            << (c.setting ? c.setting : "unset");
        EXPECT_EQ(!complaint.empty(), c.complains) << complaint;
        if (c.complains) {
            EXPECT_NE(complaint.find(MEMORY_BUDGET_VARIABLE), std::string::npos) << complaint;
        }
    }
}

TEST(ReadAheadBudget, JoinsOnlyWhenAnotherBatchWouldPassTheBudgetWhileWorkersRun) {
    // frame sets of 3 MiB and panoramas of 2 MiB: 5 MiB per frame set handed off
    ReadAheadBudget budget(100 * MiB);
    budget.setSizes(3 * MiB, 2 * MiB);
    EXPECT_FALSE(budget.joinBefore(100, 0)) << "nothing to wait for: a batch always goes";
    EXPECT_FALSE(budget.joinBefore(20, 1));
    EXPECT_TRUE(budget.joinBefore(21, 1));
    budget.stored();
    budget.handedOff(19);  // 2 + 95 MiB
    EXPECT_FALSE(budget.joinBefore(0, 1));
    EXPECT_TRUE(budget.joinBefore(1, 1));
    budget.joined();
    EXPECT_EQ(budget.bytesInFlight(), 0u);
    EXPECT_FALSE(budget.joinBefore(20, 1));
}

}  // namespace
