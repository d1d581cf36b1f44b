#pragma once

// The program entry runs only the panning stage, on fixed file names in the working directory, ignores
// its arguments and always exits with status 0.
int main(int argc, char** argv);
