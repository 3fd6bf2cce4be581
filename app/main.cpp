// Quorvane: the two-channel audio distortion meter.
#include "app/Program.h"

int main(int argc, char** argv) { return qv::RunProgram(argc, argv); }
