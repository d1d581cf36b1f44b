#pragma once

#include <exception>
#include <string>

// One line describing an exception caught inside the stitching stage.
std::string describeFailure(const std::exception& error);
