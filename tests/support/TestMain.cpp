// Test entry point: the modules are initialised once for the whole program, as
// at program start-up.
#include <gtest/gtest.h>

#include "platform/Modules.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qv::TModuleSystem modules;
  return RUN_ALL_TESTS();
}
