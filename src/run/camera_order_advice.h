#pragma once
// What the job says when the stitcher refuses its cameras as given out of order: the user's own command
// line, with the cameras in the order of their views, ready to run.
#include <string>
#include <vector>

// The arguments (without the program) with the k-th camera among them replaced by camera order[k]; the
// cameras as given, in the order given. Empty when order is not one of every camera.
std::string reorderedCommand(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& cameras, const std::vector<int>& order);

// The order the stitcher's lines on standard error name, when it refused the cameras as out of order;
// empty otherwise.
std::vector<int> refusedOrderIn(const std::vector<std::string>& stitchErrors);
