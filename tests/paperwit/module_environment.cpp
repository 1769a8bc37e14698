#include <gtest/gtest.h>

#include "host/module.h"
#include "paperwit/paperwit.h"

// The reader's patterns are built by its initialisation entry, once per process, as the host
// loads the module.
namespace {

class PaperwitModule : public ::testing::Environment {
  public:
    void SetUp() override { host::initialise_module("paperwit", paperwit_module_init); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PaperwitModule);

}  // namespace
