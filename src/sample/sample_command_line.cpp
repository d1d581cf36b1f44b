/*
 * Turns command-line arguments into a SampleCommand, driven by one table that holds each option's
 * name, form, help text and effect. declareSampleOptions() registers the table with CLI11, parsing
 * then fills SampleOptionValues with raw text and flags, and sampleCommandFrom() checks each given
 * value and applies it. The three steps must run in that order on the same app and values, and
 * they match entries by their index in the table. Unusable input comes back as text in
 * SampleCommand::error, and the first fault found ends the work.
 */
#include "sample_command_line.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace sample {
namespace {

// The kind decides both how an option is registered, None being a flag without a value, and which
// check its text must pass before it is applied.
enum class ValueKind { Integer, Unsigned, Real, Text, None };

// apply runs only after valueFits() has accepted the text, so its conversions need no checks of
// their own. It may still refuse a value by setting error.
struct OptionSpec {
    const char* name;
    ValueKind kind;
    const char* help;
    std::function<void(SampleCommand&, const std::string&)> apply;
};

// The whole text must be one decimal number: "12x" stops at the x and fails. Leading blanks and a
// sign are accepted, as strtoll does. On failure value may still have been overwritten.
bool parseInteger(const std::string& text, long long& value) {
    // Without this test empty text would pass as 0, since the end pointer would already stand on
    // the terminator.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would otherwise be taken for a new one.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool parseReal(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan"; isfinite turns them away. Exponents such as "1e3" are
    // fine, and "1e999" fails through errno.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// Built once, on the first call, and unchanged from then on. That keeps index i pointing to the
// same option in declareSampleOptions() and sampleCommandFrom().
const std::vector<OptionSpec>& optionTable() {
    // The order here is also the order in which values are checked and applied, so with two bad
    // values the one listed first is reported, wherever it stood on the command line.
    static const std::vector<OptionSpec> table = {
        {"--out", ValueKind::Text, "output directory (required; created when missing)",
         [](SampleCommand& c, const std::string& v) { c.outputDir = v; }},
        {"--width", ValueKind::Integer, "panorama width, even (default 640)",
         [](SampleCommand& c, const std::string& v) { c.options.width = std::stoi(v); }},
        {"--height", ValueKind::Integer, "panorama height, even (default 360)",
         [](SampleCommand& c, const std::string& v) { c.options.height = std::stoi(v); }},
        {"--frames", ValueKind::Integer, "frames per video (default 30)",
         [](SampleCommand& c, const std::string& v) { c.options.frames = std::stoi(v); }},
        {"--fps", ValueKind::Real, "frame rate (default 25)",
         [](SampleCommand& c, const std::string& v) { c.options.fps = std::stod(v); }},
        {"--cameras", ValueKind::Integer, "camera videos: 0, or 2 to 4 (default 3)",
         [](SampleCommand& c, const std::string& v) { c.options.cameras = std::stoi(v); }},
        {"--camera-width", ValueKind::Integer, "camera width, even (default 320)",
         [](SampleCommand& c, const std::string& v) { c.options.cameraWidth = std::stoi(v); }},
        {"--camera-height", ValueKind::Integer, "camera height, even (default 240)",
         [](SampleCommand& c, const std::string& v) { c.options.cameraHeight = std::stoi(v); }},
        {"--overlap", ValueKind::Real,
         "share of a camera's width its neighbour also sees, in (0, 0.9) (default 0.3)",
         [](SampleCommand& c, const std::string& v) { c.options.overlap = std::stod(v); }},
        {"--seed", ValueKind::Unsigned, "scene seed, 0 to 4294967295 (default 1)",
         [](SampleCommand& c, const std::string& v) {
             // stoull alone would wrap "-1" to a huge number; the Unsigned check has already
             // refused negative values and those above UINT_MAX, so the cast loses nothing.
             c.options.seed = static_cast<unsigned>(std::stoull(v));
         }},
        {"--subject", ValueKind::Text, "spotted (default), walker, or team (players on a pitch)",
         [](SampleCommand& c, const std::string& v) {
             if (v == "spotted") {
                 c.options.subject = SubjectKind::Spotted;
             } else if (v == "walker") {
                 c.options.subject = SubjectKind::Walker;
             } else if (v == "team") {
                 c.options.subject = SubjectKind::Team;
             } else {
                 // Names must match exactly, case included. The subject keeps its former value
                 // here, and sampleCommandFrom() stops as soon as it sees the error.
                 c.error = "invalid --subject " + v + ": expected spotted, walker or team";
             }
         }},
        {"--subject-area", ValueKind::Real,
         "walker box, percent of the panorama's area, 0.5 to 8 (default 4)",
         [](SampleCommand& c, const std::string& v) { c.options.subjectAreaPercent = std::stod(v); }},
        {"--subject-speed", ValueKind::Real,
         "walker speed, panorama pixels per second, 50 to 1000 (default 250)",
         [](SampleCommand& c, const std::string& v) { c.options.subjectSpeed = std::stod(v); }},
        {"--path", ValueKind::Text,
         "walker path: crossing (default), back-and-forth, stop-and-go, leave-and-return",
         [](SampleCommand& c, const std::string& v) {
             // A new path needs an entry here and its name in the error and help texts, which are
             // written out by hand.
             const std::pair<const char*, SubjectPath> paths[] = {
                 {"crossing", SubjectPath::Crossing},
                 {"back-and-forth", SubjectPath::BackAndForth},
                 {"stop-and-go", SubjectPath::StopAndGo},
                 {"leave-and-return", SubjectPath::LeaveAndReturn}};
             for (const auto& [name, path] : paths) {
                 if (v == name) {
                     c.options.path = path;
                     // Leaves the whole lambda, not just the loop, so the error below is set only
                     // when no name matched.
                     return;
                 }
             }
             c.error = "invalid --path " + v +
                       ": expected crossing, back-and-forth, stop-and-go or leave-and-return";
         }},
        {"--subject-row", ValueKind::Text,
         "walker's row: low (default, near the bottom), middle or high (just below the horizon)",
         [](SampleCommand& c, const std::string& v) {
             const std::pair<const char*, SubjectRow> rows[] = {
                 {"low", SubjectRow::Low}, {"middle", SubjectRow::Middle}, {"high", SubjectRow::High}};
             for (const auto& [name, row] : rows) {
                 if (v == name) {
                     c.options.subjectRow = row;
                     return;
                 }
             }
             // Reached only after all the rows failed to match; subjectRow is then unchanged.
             c.error = "invalid --subject-row " + v + ": expected low, middle or high";
         }},
        {"--players", ValueKind::Integer, "team: players on the pitch, 2 to 22 (default 16)",
         [](SampleCommand& c, const std::string& v) { c.options.players = std::stoi(v); }},
        {"--player-area", ValueKind::Real,
         "team: box of a player in the middle of the pitch, percent of the panorama's area, 0.02 to 3 "
         "(default 0.05: the whole pitch in view)",
         [](SampleCommand& c, const std::string& v) { c.options.playerAreaPercent = std::stod(v); }},
        {"--ball", ValueKind::None, "team: a ball passed between the players",
         [](SampleCommand& c, const std::string&) { c.options.ball = true; }},
        {"--rig-fov", ValueKind::Real,
         "the cameras' joint horizontal field of view, degrees, 30 to 150 (default 90, 110 or 125 for 2, 3 "
         "or 4 cameras)",
         [](SampleCommand& c, const std::string& v) { c.options.rigFieldOfView = std::stod(v); }},
        {"--water", ValueKind::None, "a rippling lake behind the subject's path",
         [](SampleCommand& c, const std::string&) { c.options.water = true; }},
        {"--foliage", ValueKind::None, "bushes swaying in the wind",
         [](SampleCommand& c, const std::string&) { c.options.foliage = true; }},
        {"--drift", ValueKind::None, "light slowly brightening and darkening",
         [](SampleCommand& c, const std::string&) { c.options.drift = true; }},
        {"--passer-by", ValueKind::None, "a second, smaller walker crossing back and forth",
         [](SampleCommand& c, const std::string&) { c.options.passerBy = true; }},
        {"--noise", ValueKind::Real,
         "sensor noise, grey levels, on every video (default 1.5 on cameras only)",
         [](SampleCommand& c, const std::string& v) { c.options.noise = std::stod(v); }},
        {"--no-panorama", ValueKind::None, "write only the camera videos and the truth file",
         [](SampleCommand& c, const std::string&) { c.withPanorama = false; }},
    };
    return table;
}

// Checks the form of a value, plus the range of the C++ type it will be stored in. Narrower
// limits, such as an even width, are not tested here.
bool valueFits(ValueKind kind, const std::string& value) {
    long long integer = 0;
    double real = 0;
    switch (kind) {
        case ValueKind::Integer:
            // Parsing goes through long long, so 3000000000 is read correctly and then refused for
            // being above INT_MAX, before stoi could throw on it.
            return parseInteger(value, integer) && integer >= INT_MIN && integer <= INT_MAX;
        case ValueKind::Unsigned:
            return parseInteger(value, integer) && integer >= 0 && integer <= UINT_MAX;
        case ValueKind::Real:
            return parseReal(value, real);
        case ValueKind::Text:
            // An option given with empty text counts as unusable, not as left out.
            return !value.empty();
        case ValueKind::None:
            // A flag has no text; its entry in values.text stays empty and must not be refused for
            // that.
            return true;
    }
    return false;
}

const char* expected(ValueKind kind) {
    switch (kind) {
        case ValueKind::Integer:
            return "a whole number";
        case ValueKind::Unsigned:
            return "a whole number from 0 to 4294967295";
        case ValueKind::Real:
            return "a number";
        // Serves Text, which fails only when empty. None never fails, so it needs no wording of
        // its own.
        default:
            return "a value";
    }
}

}  // namespace

// app keeps references into values, so values must outlive the parsing and its vectors must not be
// resized in between.
void declareSampleOptions(CLI::App& app, SampleOptionValues& values) {
    const std::vector<OptionSpec>& table = optionTable();
    // Sized before the loop because add_option() binds to the single strings; growing the vector
    // later would move them and leave those references dangling.
    values.text.assign(table.size(), std::string());
    values.flags.assign(table.size(), false);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionSpec& spec = table[i];
        if (spec.kind == ValueKind::None) {
            // std::vector<bool> hands out no references; the flag's callback sets its entry.
            app.add_flag_callback(
                spec.name, [&values, i] { values.flags[i] = true; }, spec.help);
            continue;
        }
        // Only the placeholder shown in the help text; it has no bearing on how a value is
        // checked.
        const char* typeName = std::string(spec.name) == "--out" ? "DIR"
                               : spec.kind == ValueKind::Text    ? "NAME"
                                                                 : "N";
        // Bound as a string even for numbers, so that the checks and the wording of errors stay
        // with valueFits() and expected().
        app.add_option(spec.name, values.text[i], spec.help)->type_name(typeName);
    }
}

// Expects an app that declareSampleOptions() set up and that has been parsed, with the same
// values.
SampleCommand sampleCommandFrom(const CLI::App& app, const SampleOptionValues& values) {
    SampleCommand command;
    const std::vector<OptionSpec>& table = optionTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionSpec& spec = table[i];
        // Options that were not given are skipped, so the defaults of SampleCommand and
        // SceneOptions stand.
        if (app.count(spec.name) == 0 && !values.flags[i]) continue;
        const std::string& value = values.text[i];
        if (!valueFits(spec.kind, value)) {
            // For "--width 12x" this reads "invalid --width 12x: expected a whole number".
            command.error =
                std::string("invalid ") + spec.name + " " + value + ": expected " + expected(spec.kind);
            return command;
        }
        spec.apply(command, value);
        // The command returned here holds the options applied so far, so a caller has to look at
        // error before using it.
        if (!command.error.empty()) return command;
    }
    // Rules that need the finished command come after the loop. --out is required here and not
    // through CLI11, so a malformed value is reported before a missing directory.
    if (command.outputDir.empty()) {
        command.error = "missing --out DIR (see --help)";
    } else if (!command.withPanorama && command.options.cameras == 0) {
        command.error = "--no-panorama with --cameras 0 leaves nothing to write";
    }
    return command;
}

SampleCommand parseSampleCommand(const std::vector<std::string>& arguments) {
    CLI::App app("scenecast-sample", "scenecast-sample");
    SampleOptionValues values;
    // The options have to be known to app before it parses, or their names would be rejected.
    declareSampleOptions(app, values);
    // CLI11 takes a vector of arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so its handler must come first or asking for help
        // would be reported as an error. The result has help set and no error, though outputDir is
        // empty.
        SampleCommand help;
        help.help = true;
        return help;
    } catch (const CLI::ParseError& error) {
        // Faults CLI11 finds itself, such as an unknown option or a missing value, end up in the
        // same error field as the checks made later.
        SampleCommand wrong;
        wrong.error = error.what();
        return wrong;
    }
    return sampleCommandFrom(app, values);
}

}  // namespace sample
