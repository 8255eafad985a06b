#include "layer_timing.h"

#include <charconv>

namespace varnu::render {

namespace {

std::optional<int> whole_number(const std::string& text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < -1000000 ||
        value > 1000000)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> LayerTiming::sequence_frame(int frame, int range_first) const {
    int s = offset ? *offset + (frame - range_first) : frame;
    if (!first || (s >= *first && s <= *last)) return s;
    int length = *last - *first + 1;
    if (loop) return *first + ((s - *first) % length + length) % length;
    if (hold) return s < *first ? *first : *last;
    return std::nullopt;
}

std::pair<std::string, LayerTiming> split_layer_timing(const std::string& text, Failure kind) {
    size_t at = text.rfind('@');
    if (at == std::string::npos) return {text, {}};
    LayerTiming timing;
    std::string rest = text.substr(at + 1);
    auto bad = [&](const std::string& why) -> std::pair<std::string, LayerTiming> {
        fail(kind, "layer timing '@" + rest + "' " + why +
                       " (FILE@OFFSET, FILE@OFFSET:FIRST-LAST, with :hold or :loop)");
    };
    std::string part;
    size_t start = 0;
    int index = 0;
    while (start <= rest.size()) {
        size_t colon = rest.find(':', start);
        part = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (index == 0) {
            // "logo@2x.png" is a file name: a timing starts with a number or ':'.
            if (!part.empty()) {
                timing.offset = whole_number(part);
                if (!timing.offset) return {text, {}};
            } else if (colon == std::string::npos) {
                return {text, {}};
            }
        } else if (part == "hold") {
            timing.hold = true;
        } else if (part == "loop") {
            timing.loop = true;
        } else if (size_t dash = part.find('-', 1); dash != std::string::npos && !timing.first) {
            timing.first = whole_number(part.substr(0, dash));
            timing.last = whole_number(part.substr(dash + 1));
            if (!timing.first || !timing.last) return bad("has a range '" + part + "' that is not FIRST-LAST");
        } else {
            return bad("has '" + part + "', which is not a range, hold or loop");
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
        ++index;
    }
    if (std::string problem = layer_timing_problem(timing); !problem.empty()) bad(problem);
    return {text.substr(0, at), timing};
}

std::string layer_timing_problem(const LayerTiming& timing) {
    if (timing.hold && timing.loop) return "sets both hold and loop";
    if ((timing.hold || timing.loop) && !timing.first)
        return std::string("sets ") + (timing.hold ? "hold" : "loop") + " without the frames it works on";
    if (timing.first && *timing.last < *timing.first) return "has a range that ends before it starts";
    return "";
}

}  // namespace varnu::render
