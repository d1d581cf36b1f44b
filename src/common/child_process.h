#pragma once

#include <spawn.h>

#include <string>
#include <vector>

// What every program that starts another needs: that other program's environment and the attributes that
// keep a Ctrl-C on the terminal from reaching it directly.

// This process's environment with every "NAME=value" of changes set (replacing an inherited NAME) and every
// bare "NAME" removed. The changes come last, in their order.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

// The null-terminated array of pointers into strings that exec and posix_spawn take; valid while strings
// lives and is not changed.
std::vector<char*> pointersTo(std::vector<std::string>& strings);

// posix_spawn attributes for a child in its own process group, with SIGINT and SIGTERM at their default
// action whatever this process was started with. A Ctrl-C then reaches this process alone, which passes it
// on once. Released on every path.
class OwnGroupSpawnAttributes {
  public:
    OwnGroupSpawnAttributes();
    ~OwnGroupSpawnAttributes();
    OwnGroupSpawnAttributes(const OwnGroupSpawnAttributes&) = delete;
    OwnGroupSpawnAttributes& operator=(const OwnGroupSpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};
