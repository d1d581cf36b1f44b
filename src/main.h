#pragma once

// The program entry runs only the panning stage, on fixed file names in the working directory, ignores
// its arguments and exits with the stage's status (panningExitStatus).
int main(int argc, char** argv);
