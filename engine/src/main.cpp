#include "entry/program.h"

int main(int argc, char** argv) { return entry::program_main(argc, argv); }
