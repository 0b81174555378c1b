#include "app/history_command.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/command_line.h"
#include "persistence/config_file.h"
#include "persistence/config_location.h"
#include "persistence/publication.h"
#include "record/history_reader.h"
#include "record/history_store.h"
#include "record/picture.h"
#include "record/sqlite_db.h"
#include "state/monitor_state.h"

namespace tessarin {

namespace {

bool Digits(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

int Number(const std::string& text, std::size_t at, std::size_t count) { return std::stoi(text.substr(at, count)); }

// A time as the options take it; `endOfDay` makes a date alone mean the next midnight.
std::optional<std::int64_t> ParseTime(const std::string& text, std::int64_t now, const TimeZone& zone, bool endOfDay) {
    if (text.size() >= 2 && (text.back() == 'h' || text.back() == 'd') && Digits(text, 0, text.size() - 1) &&
        text.size() <= 7) {
        const std::int64_t count = std::stoll(text.substr(0, text.size() - 1));
        if (count == 0) return std::nullopt;
        return now - count * (text.back() == 'h' ? kHourMs : kDayMs);
    }
    if (!(Digits(text, 0, 4) && text.size() >= 10 && text[4] == '-' && Digits(text, 5, 2) && text[7] == '-' &&
          Digits(text, 8, 2))) {
        return std::nullopt;
    }
    CivilTime local;
    local.year = Number(text, 0, 4);
    local.month = Number(text, 5, 2);
    local.day = Number(text, 8, 2);
    bool dateOnly = text.size() == 10;
    if (!dateOnly) {
        if (!((text[10] == ' ' || text[10] == 'T') && Digits(text, 11, 2) && text.size() >= 16 && text[13] == ':' &&
              Digits(text, 14, 2))) {
            return std::nullopt;
        }
        local.hour = Number(text, 11, 2);
        local.minute = Number(text, 14, 2);
        if (text.size() == 19 && text[16] == ':' && Digits(text, 17, 2)) local.second = Number(text, 17, 2);
        else if (text.size() != 16) return std::nullopt;
    }
    // The date must be one the calendar has (no 31 April).
    const CivilTime back = CivilFromMs(DaysFromCivil(local.year, local.month, local.day) * kDayMs);
    if (local.month < 1 || local.month > 12 || back.day != local.day || back.month != local.month ||
        local.hour > 23 || local.minute > 59 || local.second > 59) {
        return std::nullopt;
    }
    const std::int64_t moment = FromLocal(zone, local);
    return dateOnly && endOfDay ? NextLocalDay(zone, moment) : moment;
}

// The FTP password the configuration file holds; empty when there is none or no file.
std::string PasswordOf(Files& files, const std::string& config) {
    std::string bytes, reason;
    if (!files.ReadWholeFile(config, bytes, reason)) return {};
    MonitorState settings;
    ApplyConfigText(settings, bytes);
    return settings.FTP_Password;
}

}  // namespace

bool IsHistoryCommand(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments.front() == "history";
}

bool ParseHistoryOptions(const std::vector<std::string>& arguments, std::int64_t now, const TimeZone& zone,
                         HistoryOptions& options, std::string& error) {
    options = HistoryOptions{};
    options.until = now;
    options.since = now - kDayMs;
    std::optional<std::string> since, until, step, format, picture, config;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        bool known = false;
        for (auto& [name, slot] : {std::pair<const char*, std::optional<std::string>*>("--since", &since),
                                   {"--until", &until}, {"--step", &step}, {"--format", &format},
                                   {"--picture", &picture}, {"--config", &config}}) {
            const std::string option = name;
            std::string value;
            if (argument == option) {
                if (i + 1 == arguments.size()) {
                    error = "option '" + option + "' needs a value";
                    return false;
                }
                value = arguments[++i];
            } else if (argument.rfind(option + "=", 0) == 0) {
                value = argument.substr(option.size() + 1);
            } else {
                continue;
            }
            if (slot->has_value()) {
                error = "option '" + option + "' given twice";
                return false;
            }
            if (value.empty()) {
                error = "option '" + option + "' needs a value";
                return false;
            }
            *slot = value;
            known = true;
            break;
        }
        if (known) continue;
        if (!argument.empty() && argument[0] == '-') error = "unknown option '" + argument + "'";
        else error = "unexpected argument '" + argument + "'";
        return false;
    }
    if (since) {
        const std::optional<std::int64_t> t = ParseTime(*since, now, zone, false);
        if (!t) {
            error = "'" + *since + "' is not a time: give a date (2025-05-20), a date and a time (2025-05-20 14:00) "
                    "or an age (24h, 7d)";
            return false;
        }
        options.since = *t;
    }
    if (until) {
        const std::optional<std::int64_t> t = ParseTime(*until, now, zone, true);
        if (!t) {
            error = "'" + *until + "' is not a time: give a date (2025-05-20), a date and a time (2025-05-20 14:00) "
                    "or an age (24h, 7d)";
            return false;
        }
        options.until = *t;
    }
    if (options.since >= options.until) {
        error = "the range ends before it begins";
        return false;
    }
    if (step) {
        if (*step == "hour") options.step = SummaryStep::Hour;
        else if (*step == "day") options.step = SummaryStep::Day;
        else if (*step == "month") options.step = SummaryStep::Month;
        else {
            error = "'" + *step + "' is not a step: hour, day or month";
            return false;
        }
    }
    if (format) {
        if (*format == "text") options.format = HistoryFormat::Text;
        else if (*format == "csv") options.format = HistoryFormat::Csv;
        else if (*format == "json") options.format = HistoryFormat::Json;
        else {
            error = "'" + *format + "' is not a format: text, csv or json";
            return false;
        }
    }
    if (picture) options.picture = *picture;
    if (config) options.configFile = *config;
    // Each step is a row: a range of centuries by the hour would not fit in memory.
    if (options.picture.empty() &&
        StepCount(options.step, options.since, options.until) > kMostSummarySteps) {
        const char* steps = options.step == SummaryStep::Hour ? "hours" : options.step == SummaryStep::Day ? "days" : "months";
        error = std::string("the range holds too many ") + steps + " for one summary (at most " +
                std::to_string(kMostSummarySteps) + " steps): give a larger --step or a shorter range";
        return false;
    }
    return true;
}

std::string HistoryUsageText(const std::string& program) {
    return "Usage: " + program + " history [--since TIME] [--until TIME] [--step hour|day|month]\n"
           "       [--format text|csv|json] [--picture FILE.svg] [--config PATH]\n"
           "Prints the line's record for a range: per step the share of time connected, the outages,\n"
           "the redials, the loss and the round-trip median per target and the bytes; then each\n"
           "outage and each address change.\n"
           "\n"
           "  --since TIME     the range's start (default: 24h)\n"
           "  --until TIME     its end (default: now); a date alone means the end of that day\n"
           "                   TIME: 2025-05-20, 2025-05-20 14:00 (local time), or 24h, 7d, 30d ago\n"
           "  --step STEP      hour (default), day or month\n"
           "  --format FORMAT  text (default), csv or json\n"
           "  --picture FILE   draw the range as one SVG page instead\n"
           "  --config PATH    the configuration file whose history to read (the history file,\n"
           "                   " + std::string(kHistoryFileName) + ", is in the same folder)\n";
}

HistoryOutput RunHistoryCommand(const std::vector<std::string>& arguments, const std::string& program,
                                Kernel& kernel, Files& files, UtcClock& clock, const TimeZone& zone) {
    HistoryOutput output;
    const std::int64_t now = clock.NowUtcMs();
    HistoryOptions options;
    std::string error;
    const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    if (!ParseHistoryOptions(rest, now, zone, options, error)) {
        output.err = program + " history: " + error + "\nTry '" + program + " history --help'.\n";
        output.exitCode = kUsageExitCode;
        return output;
    }
    if (options.help) {
        output.out = HistoryUsageText(program);
        return output;
    }
    const std::string config = ConfigFileInUse(kernel, files, options.configFile, MonitorState{}.ConfigFileName);
    const std::string path = HistoryFileBeside(config);
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::path(path), missing)) {
        const std::string line = "No history yet: '" + path + "' does not exist.\n";
        // Text says so where the summary would be; CSV and JSON keep standard output clean.
        (options.format == HistoryFormat::Text && options.picture.empty() ? output.out : output.err) = line;
        return output;
    }
    try {
        HistoryReader reader(path);
        if (!options.picture.empty()) {
            const PictureData data = ReadPicture(reader, options.since, options.until, now);
            std::string reason;
            if (!files.WriteWholeFile(options.picture, PictureSvg(data, zone), reason)) {
                output.err = program + " history: cannot write '" + options.picture + "': " + reason + "\n";
                output.exitCode = 1;
                return output;
            }
            output.out = "Wrote the picture of " + LocalMinuteText(zone, options.since) + " to " +
                         LocalMinuteText(zone, options.until) + " to '" + options.picture + "'.\n";
            return output;
        }
        HistorySummary summary = ReadSummary(reader, zone, options.since, options.until, options.step);
        // A record written before answers were masked may hold the password in one: it is cut
        // out of what is shown, with the password of the configuration in use.
        if (const std::string password = PasswordOf(files, config); !password.empty()) {
            for (UploadSummary& upload : summary.uploads) upload.answer = MaskPassword(upload.answer, password);
        }
        switch (options.format) {
            case HistoryFormat::Text: output.out = SummaryText(summary, zone); break;
            case HistoryFormat::Csv: output.out = SummaryCsv(summary, zone); break;
            case HistoryFormat::Json: output.out = SummaryJson(summary, zone); break;
        }
        if (!summary.HasData() && options.format != HistoryFormat::Text) {
            output.err = "No history in this range.\n";
        }
    } catch (const SqliteError& failure) {
        output.err = program + " history: cannot read '" + path + "': " + failure.what() + "\n";
        output.exitCode = 1;
    }
    return output;
}

int RunHistoryCommandOnStdio(const std::vector<std::string>& arguments, const std::string& program,
                             Kernel& kernel, Files& files) {
    SystemUtcClock clock;
    SystemTimeZone zone;
    const HistoryOutput output = RunHistoryCommand(arguments, program, kernel, files, clock, zone);
    std::fwrite(output.out.data(), 1, output.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(output.err.data(), 1, output.err.size(), stderr);
    std::fflush(stderr);
    return output.exitCode;
}

}  // namespace tessarin
