#pragma once

// The installed self-test: crop geometry (with assertions on), a model smoke test, and a scan
// of the reader's sample document through the real window. Returns when it passes; throws
// AssertionError, RuntimeError or the engine's own error otherwise.
namespace app {

void run_self_test();

}  // namespace app
