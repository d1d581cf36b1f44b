#pragma once
// Words of a command line for a POSIX shell, for the ready commands our messages give.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

// The word as it is where a shell takes it so, else in single quotes (a quote inside written '\'').
inline std::string shellQuoted(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_./-+:,=@%", c) != nullptr;
    });
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
