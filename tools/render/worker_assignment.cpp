#include "worker_assignment.h"

#include "failure.h"

#include <charconv>

namespace varnu::render {

namespace {

int whole_number(const std::string& flag, const std::string& text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        fail(Failure::usage, flag + " '" + text + "' must be a whole number");
    return value;
}

// "3,7-9": a sorted list of frames, runs written as ranges (a resumed
// render keeps long runs of whole frames).
std::string frames_list(const std::vector<int>& frames) {
    std::string list;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        list += (list.empty() ? "" : ",") + std::to_string(frames[i]);
        if (j > i) list += "-" + std::to_string(frames[j]);
        i = j + 1;
    }
    return list;
}

std::vector<int> read_frames_list(const std::string& flag, const std::string& value) {
    std::vector<int> frames;
    for (size_t start = 0; start <= value.size();) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string item = value.substr(start, comma - start);
        size_t dash = item.find('-', 1);
        int first = whole_number(flag, item.substr(0, dash));
        int last = dash == std::string::npos ? first : whole_number(flag, item.substr(dash + 1));
        if (last < first) fail(Failure::usage, flag + " '" + item + "' runs backwards");
        for (int f = first; f <= last; ++f) frames.push_back(f);
        start = comma + 1;
    }
    return frames;
}

}  // namespace

std::vector<std::string> assignment_flags(const WorkerAssignment& a) {
    std::vector<std::string> flags = {"--worker", std::to_string(a.write.first) + "-" + std::to_string(a.write.last),
                                      "--worker-from", std::to_string(a.run_from), "--report-to", a.report_to};
    if (!a.skip.empty()) flags.insert(flags.end(), {"--worker-skip", frames_list(a.skip)});
    if (!a.keep.empty()) flags.insert(flags.end(), {"--worker-keep", frames_list(a.keep)});
    return flags;
}

bool read_assignment_flag(const std::string& flag, const std::string& value, WorkerAssignment& a) {
    if (flag == "--worker") {
        a.write = parse_frame_range(value, Failure::usage);
        a.run_from = a.write.first;
    } else if (flag == "--worker-from") {
        a.run_from = whole_number(flag, value);
    } else if (flag == "--worker-skip") {
        for (int f : read_frames_list(flag, value)) a.skip.push_back(f);
    } else if (flag == "--worker-keep") {
        for (int f : read_frames_list(flag, value)) a.keep.push_back(f);
    } else if (flag == "--report-to") {
        a.report_to = value;
    } else {
        return false;
    }
    return true;
}

}  // namespace varnu::render
