// kelpix with its redirected output written item by item, as it comes: the
// stream that the tests and the whole-run benchmark hold the batched one to.
#include "app/program.h"

int main(int argc, char** argv) {
  return kelpix::app::run_program(argc, argv, kelpix::app::RedirectedOutput::kItemByItem);
}
