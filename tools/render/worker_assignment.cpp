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

}  // namespace

std::vector<std::string> assignment_flags(const WorkerAssignment& a) {
    std::vector<std::string> flags = {"--worker", std::to_string(a.write.first) + "-" + std::to_string(a.write.last),
                                      "--worker-from", std::to_string(a.run_from), "--report-to", a.report_to};
    if (!a.skip.empty()) {
        std::string list;
        for (int f : a.skip) list += (list.empty() ? "" : ",") + std::to_string(f);
        flags.insert(flags.end(), {"--worker-skip", list});
    }
    return flags;
}

bool read_assignment_flag(const std::string& flag, const std::string& value, WorkerAssignment& a) {
    if (flag == "--worker") {
        a.write = parse_frame_range(value, Failure::usage);
        a.run_from = a.write.first;
    } else if (flag == "--worker-from") {
        a.run_from = whole_number(flag, value);
    } else if (flag == "--worker-skip") {
        for (size_t start = 0; start <= value.size();) {
            size_t comma = value.find(',', start);
            if (comma == std::string::npos) comma = value.size();
            a.skip.push_back(whole_number(flag, value.substr(start, comma - start)));
            start = comma + 1;
        }
    } else if (flag == "--report-to") {
        a.report_to = value;
    } else {
        return false;
    }
    return true;
}

}  // namespace varnu::render
