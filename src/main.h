#pragma once

// The program entry runs only the panning stage, on fixed file names in the working directory, and ignores
// its arguments. Its exit status is 0 when the stage wrote its video, 1 otherwise.
int main(int argc, char** argv);
