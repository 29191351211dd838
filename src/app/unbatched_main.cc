#include "app/program.h"

int main(int argc, char** argv) { return kelpix::app::run_program(argc, argv); }
