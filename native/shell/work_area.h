// Window sizes asked for by a page or a caller, fitted to the monitor's
// work area: a size past it only stalls the display server.
#pragma once

#include <algorithm>
#include <cmath>

namespace nubo::shell {

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// `v` rounded and held within [lo, hi]; lo when hi < lo.
inline int clamp_to(double v, int lo, int hi) {
  if (hi < lo) hi = lo;
  if (!(v >= lo)) return lo;  // NaN too
  if (v >= hi) return hi;
  return static_cast<int>(std::lround(v));
}

// A size within the work area, at least `least` in each direction.
inline void fit_size(double w, double h, const Area& work, int least, int* out_w, int* out_h) {
  *out_w = clamp_to(w, least, work.width);
  *out_h = clamp_to(h, least, work.height);
}

}  // namespace nubo::shell
