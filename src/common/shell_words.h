#pragma once
// Words of a command line for a POSIX shell: quoting them for the ready commands our messages give and the
// scripts we write, and splitting an option string the user gave into the words a shell would make of it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

// The words a POSIX shell makes of text by its quoting alone: blanks separate words, '...' keeps everything
// inside, "..." keeps everything but a backslash before " \ $ ` or a newline, and a backslash outside quotes
// keeps the next character. Nothing is expanded or run: $HOME, `...`, * and ; are ordinary characters.
// Empty when a quote is left open or the text ends in a lone backslash, with the reason in error.
std::optional<std::vector<std::string>> shellWords(const std::string& text, std::string& error);
