#pragma once

// The recognition time limit in milliseconds, which the tests may shorten.
namespace paperwit {
int recognition_deadline_ms();
}
