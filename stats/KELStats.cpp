#include "tarnstats/KELStats.h"

#include "stats/KELStatsImpl.h"

namespace StatsRegistry {

KELStats::~KELStats() = default;

void KELStatsFactory::GetKELStats(Plinth::Ref<KELStats>& statsOut) {
    // If the constructor throws, new-expression frees the memory and statsOut is untouched.
    KELStats* created = new KELStatsImpl();
    statsOut.Assign(created);
}

}  // namespace StatsRegistry
