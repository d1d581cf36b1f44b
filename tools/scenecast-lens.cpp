// scenecast-lens PHOTO... --out FILE: a camera's lens measured from photographs of a checkerboard, for the
// stitcher's LensFiles setting.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "stitching/lens/lens_calibration.h"

namespace {

const char* const kProgram = "scenecast-lens";

// "9x6": at least 2 x 2 inner corners.
bool parseBoard(const std::string& text, cv::Size& corners) {
    int columns = 0, rows = 0;
    char separator = 0, rest = 0;
    // The count must be exactly 3. "9x6" fills columns, separator and rows; "9x" fills two; "9x6a"
    // fills the fourth as well, which is how trailing text is caught.
    if (std::sscanf(text.c_str(), "%d%c%d%c", &columns, &separator, &rows, &rest) != 3) return false;
    // Either side may be 2 to 100. The caller's corners are assigned after this test, so a refused
    // text leaves them as they were.
    if (separator != 'x' || columns < 2 || rows < 2 || columns > 100 || rows > 100) return false;
    corners = {columns, rows};
    return true;
}

// Gives a fixed number of decimals whatever the stream's state: 0.4567 with 3 decimals becomes
// "0.457". snprintf cuts a text longer than the buffer and still ends it with a null.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine commandLine(
        kProgram,
        "Measures a camera's lens from photographs of a flat checkerboard (10 to 20, the board at different\n"
        "angles and across the whole picture, taken at the resolution or the aspect the camera films at) "
        "and\n"
        "writes it to FILE, for the stitcher's LensFiles setting.");
    std::vector<std::string> photos;
    // Kept as text next to lensBoard so that messages can quote what the user typed; parseBoard
    // turns it into innerCorners once the options are read.
    std::string board = "9x6";
    LensBoard lensBoard;
    std::string output;
    CLI::App& app = commandLine.app();
    app.add_option("PHOTO", photos, "Photographs of the board")->required();
    app.add_option("--board", board,
                   "The board's inner corners (where four squares meet), across x down: a board of 10 x 7\n"
                   "squares has 9x6")
        ->type_name("COLSxROWS")
        ->capture_default_str();
    // Bound straight to the LensBoard field, so the default shown in the help is the one the
    // struct starts with.
    app.add_option("--square", lensBoard.squareMm, "The side of one square, in millimetres")
        ->type_name("MM")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_flag("--k3", lensBoard.fitK3,
                 "Also fit the third radial distortion coefficient, for wide-angle lenses (photographs\n"
                 "must then show the board in the picture's corners too)");
    app.add_option("--out", output, "The lens file to write (YAML)")->required()->type_name("FILE");
    app.footer(
        "Exit status: 0 written, 1 a photograph cannot be read, the photographs differ in size, fewer than "
        "3\n"
        "show the board, or FILE cannot be written, 2 wrong arguments.");
    if (auto status = commandLine.parse(argc, argv)) return *status;
    // The option parser accepts any text for --board, so its form is checked here, before a
    // photograph is read.
    if (!parseBoard(board, lensBoard.innerCorners))
        return commandLine.usageError("--board " + board + ": expected inner corners as COLSxROWS, e.g. 9x6");

    const LensMeasurement measurement = measureLens(photos, lensBoard);
    // Printed ahead of the error check: when too few photographs remain, the user also learns
    // which ones were left out.
    for (const std::string& photo : measurement.withoutBoard)
        std::cerr << kProgram << ": no " << board << " board found in " << photo << "; it is left out"
                  << std::endl;
    if (!measurement.error.empty()) {
        std::cerr << kProgram << ": " << measurement.error << std::endl;
        return 1;
    }
    std::string error;
    if (!writeLensFile(output, measurement.lens, error)) {
        std::cerr << kProgram << ": " << error << std::endl;
        return 1;
    }
    const LensModel& lens = measurement.lens;
    // In the camera matrix, (0, 0) and (1, 1) are the focal lengths across and down, and (0, 2)
    // and (1, 2) the optical centre, all in pixels.
    std::cout << "Lens of " << lens.imageSize.width << "x" << lens.imageSize.height << " pictures from "
              << lens.boards << " of " << photos.size() << " photographs: reprojection error "
              << fixed(lens.reprojectionError, 3) << " px; focal length " << fixed(lens.cameraMatrix(0, 0), 1)
              << " x " << fixed(lens.cameraMatrix(1, 1), 1) << " px, centre "
              << fixed(lens.cameraMatrix(0, 2), 1) << ", " << fixed(lens.cameraMatrix(1, 2), 1)
              << "; distortion";
    // Runs over the matrix's own length instead of a set number of coefficients. The elements are
    // read as double, so the matrix must hold that type.
    for (size_t k = 0; k < lens.distortion.total(); ++k)
        std::cout << " " << fixed(lens.distortion.at<double>(k), 5);
    std::cout << "; written to " << output << std::endl;
    // A warning only: the lens file is already written and the status stays 0. An error of exactly
    // 1 px does not trigger it.
    if (lens.reprojectionError > 1.0)
        std::cerr << kProgram
                  << ": warning: a reprojection error above 1 px: blurred photographs, a board that"
                  << " is not flat, or a wrong --board" << std::endl;
    return 0;
}
