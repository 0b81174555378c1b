#pragma once
// The history as one SVG page a browser shows, to be attached to a complaint: a band of
// connected and lost time across the top, the round trip per target (median line, minimum to
// maximum shaded, loss marked in colour as latency graphers do), bytes as bars below, local
// times on the axis, a legend and a title with the range. Read (ReadPicture) and drawn
// (PictureSvg, pure) apart.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "record/history_reader.h"
#include "record/local_time.h"

namespace tessarin {

struct PictureData {
    std::int64_t since = 0, until = 0;
    struct Band {
        std::int64_t start = 0, end = 0;
        std::int64_t coveredMs = 0, connectedMs = 0;
    };
    std::vector<Band> band;
    struct Rtt {
        std::int64_t start = 0, end = 0;
        std::int64_t sent = 0, lost = 0;
        std::optional<std::int64_t> min, median, max;
    };
    std::map<std::string, std::vector<Rtt>> rtt;  // per target, buckets with pings only
    struct Bar {
        std::int64_t start = 0, end = 0;
        std::int64_t in = 0, out = 0;
    };
    std::vector<Bar> bytes;
    std::string barSpanName = "hour";  // "hour" or "day"
    std::int64_t outages = 0, longestOutageMs = 0;
};

// Picks the finest rows the file still keeps for the range: minutes and bursts for a few
// days, hours for a few months, days beyond. `now` tells which minutes are still kept.
PictureData ReadPicture(HistoryReader& reader, std::int64_t since, std::int64_t until, std::int64_t now);

std::string PictureSvg(const PictureData& data, const TimeZone& zone);

}  // namespace tessarin
