#include "adaa_runner.hpp"

namespace quorvane {

// run_adaa and run_curve are in clip_curve.cpp, where the curve's algebra inlines.

} // namespace quorvane
