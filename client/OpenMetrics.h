// The OpenMetrics 1.0 text of an answer written in the Prometheus text format 0.0.4 by this
// project's writers (Exposition.h): the same families, samples and order, with
//   - a counter's family named without "_total" in HELP and TYPE (its samples keep "_total");
//   - "# UNIT family unit" after TYPE when the family ends in a base unit of the naming table's
//     (seconds, bytes, bytes_per_second, hertz, ratio, watts, joules);
//   - HELP's double quotes escaped, and "# EOF" at the end.
// REQUIRES: `text` is such an answer: each family's HELP line, then its TYPE line, then its samples;
// every line ends with a line feed.
// Guarantees: the output parses as OpenMetrics 1.0 (prometheus_client's parser, Prometheus).
// Throws: only std::bad_alloc.
#pragma once

#include <string>

namespace Client {

constexpr const char* kOpenMetricsContentType = "application/openmetrics-text; version=1.0.0; charset=utf-8";
constexpr const char* kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

// Appends the OpenMetrics form of `text` to `out`.
void AppendOpenMetrics(std::string& out, const std::string& text);

// Whether an HTTP Accept header prefers OpenMetrics 1.0 (application/openmetrics-text without a
// version or with version 1.0.0) to the 0.0.4 text: its q-value is above 0 and not below that of
// text/plain or the wildcards.
bool PrefersOpenMetrics(const std::string& accept);

}  // namespace Client
