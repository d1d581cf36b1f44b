#pragma once

// The program entry runs only the panning stage, on fixed file names in the working directory, ignores
// its arguments and exits with the status of how the stage ended (panningRunResult).
int main(int argc, char** argv);
