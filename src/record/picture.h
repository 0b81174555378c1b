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
    // Rows whose counts make no sense (negative, more lost than sent, more time connected than
    // watched: a damaged file), left out of the picture; its title says how many.
    std::int64_t rowsLeftOut = 0;
};

// The rows a picture is drawn from: the history file's, or any others.
class PictureRows {
public:
    virtual ~PictureRows() = default;
    // As HistoryReader's: from <= t < until, in time order.
    virtual std::vector<SampleRow> Samples(Span span, std::int64_t from, std::int64_t until) = 0;
    virtual std::vector<BurstRow> Bursts(std::int64_t from, std::int64_t until) = 0;
};

// Picks the finest rows the file still keeps for the range: minutes and bursts for a few
// days, hours for a few months, days beyond. `now` tells which minutes are still kept. Sums
// stop at the largest 64-bit count rather than overflow.
PictureData ReadPicture(PictureRows& rows, std::int64_t since, std::int64_t until, std::int64_t now);

inline PictureData ReadPicture(HistoryReader& reader, std::int64_t since, std::int64_t until, std::int64_t now) {
    struct FromFile : PictureRows {
        explicit FromFile(HistoryReader& reader) : reader(reader) {}
        std::vector<SampleRow> Samples(Span span, std::int64_t from, std::int64_t until) override {
            return reader.Samples(span, from, until);
        }
        std::vector<BurstRow> Bursts(std::int64_t from, std::int64_t until) override { return reader.Bursts(from, until); }
        HistoryReader& reader;
    } rows(reader);
    return ReadPicture(rows, since, until, now);
}

std::string PictureSvg(const PictureData& data, const TimeZone& zone);

}  // namespace tessarin
