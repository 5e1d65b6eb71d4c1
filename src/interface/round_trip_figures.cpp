#include "interface/round_trip_figures.h"

#include <cmath>

namespace qv {

double RoundTripFigures::buffers() const {
    const double d = lo - hwLo;
    return std::fabs(d) < 0.05 ? 0 : d;
}

}  // namespace qv
