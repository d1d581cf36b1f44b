#pragma once
// The lines of a "Key = value" settings file as its author wrote them. An editor on Windows ends every line
// with "\r\n" and may start the file with a UTF-8 byte-order mark; neither is part of a key or a value, and
// left in place they turn the first key into an unknown one and every value into a rejected one, with the
// carriage return invisible in the message. Everything else of a line is kept exactly as written.
// Header-only: the settings fuzz target is built from the reader's sources alone.
#include <istream>
#include <string>

class SettingsLines {
  public:
    explicit SettingsLines(std::istream& in) : in(in) {}

    // The next line without its line end; false at the end of the file.
    bool next(std::string& line) {
        if (!std::getline(in, line)) return false;
        if (first && line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
            line.erase(0, kByteOrderMark.size());
        first = false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

  private:
    inline static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    std::istream& in;
    bool first = true;
};
