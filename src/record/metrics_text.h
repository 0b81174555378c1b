#pragma once
// The line's figures in Prometheus' text exposition format (version 0.0.4), as /metrics serves
// them and as the textfile written for node_exporter holds them: every family with its HELP and
// TYPE, names and units after Prometheus' conventions (counters end in _total, times are
// seconds, amounts of data bytes), label values escaped, text in UTF-8, a line end after the
// last line. A pure function of the snapshot.
#include <string>

#include "record/line_metrics.h"

namespace tessarin {

std::string MetricsText(const LineMetricsSnapshot& line);

}  // namespace tessarin
