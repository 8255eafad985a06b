#include "keyframes.h"

#include <algorithm>
#include <cmath>

namespace varnu::render {

namespace {

double bezier(double p1, double p2, double s) {
    double r = 1 - s;
    return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
}

double distance_between(const KeyValue& a, const KeyValue& b) {
    if (auto* x = std::get_if<double>(&a)) return std::abs(std::get<double>(b) - *x);
    if (auto* p = std::get_if<host::PointValue>(&a)) {
        auto& q = std::get<host::PointValue>(b);
        return std::hypot(q.x - p->x, q.y - p->y);
    }
    if (auto* c = std::get_if<PF_Pixel>(&a)) {
        auto& d = std::get<PF_Pixel>(b);
        return std::sqrt(double((d.red - c->red) * (d.red - c->red) + (d.green - c->green) * (d.green - c->green) +
                                (d.blue - c->blue) * (d.blue - c->blue)));
    }
    // A mask travels as far as its farthest vertex.
    auto& m = std::get<host::Mask>(a).vertices;
    auto& n = std::get<host::Mask>(b).vertices;
    double farthest = 0;
    for (size_t i = 0; i < m.size() && i < n.size(); ++i)
        farthest = std::max(farthest, std::hypot(n[i].x - m[i].x, n[i].y - m[i].y));
    return farthest;
}

double mix(double a, double b, double p) { return a + (b - a) * p; }

uint8_t mix_channel(uint8_t a, uint8_t b, double p) {
    return uint8_t(std::clamp(std::lround(mix(a, b, p)), 0L, 255L));
}

KeyValue mix(const KeyValue& a, const KeyValue& b, double p) {
    if (auto* x = std::get_if<double>(&a)) return mix(*x, std::get<double>(b), p);
    if (auto* q = std::get_if<host::PointValue>(&a)) {
        auto& r = std::get<host::PointValue>(b);
        return host::PointValue{mix(q->x, r.x, p), mix(q->y, r.y, p)};
    }
    if (auto* c = std::get_if<PF_Pixel>(&a)) {
        auto& d = std::get<PF_Pixel>(b);
        return PF_Pixel{mix_channel(c->alpha, d.alpha, p), mix_channel(c->red, d.red, p),
                        mix_channel(c->green, d.green, p), mix_channel(c->blue, d.blue, p)};
    }
    host::Mask out = std::get<host::Mask>(a);
    auto& to = std::get<host::Mask>(b).vertices;
    for (size_t i = 0; i < out.vertices.size() && i < to.size(); ++i) {
        PF_PathVertex& v = out.vertices[i];
        v.x = mix(v.x, to[i].x, p);
        v.y = mix(v.y, to[i].y, p);
        v.tan_in_x = mix(v.tan_in_x, to[i].tan_in_x, p);
        v.tan_in_y = mix(v.tan_in_y, to[i].tan_in_y, p);
        v.tan_out_x = mix(v.tan_out_x, to[i].tan_out_x, p);
        v.tan_out_y = mix(v.tan_out_y, to[i].tan_out_y, p);
    }
    return out;
}

}  // namespace

const std::vector<EaseName>& ease_names() {
    static const std::vector<EaseName> names = {
        {"linear", false, false, false},
        {"hold", false, false, true},
        {"ease in", true, false, false},
        {"ease out", false, true, false},
        {"ease in-out", true, true, false},
    };
    return names;
}

const std::vector<EaseAlias>& css_ease_aliases() {
    static const std::vector<EaseAlias> aliases = {
        {"ease-in", "ease out"},        // starts slowly, leaving the key
        {"ease-out", "ease in"},        // ends slowly, arriving at the key
        {"ease-in-out", "ease in-out"}, // both
        {"step-end", "hold"},           // the value jumps at the end of the segment
    };
    return aliases;
}

bool apply_ease_name(std::string_view name, Key& key) {
    for (const EaseAlias& alias : css_ease_aliases())
        if (alias.css == name) name = alias.name;
    for (const EaseName& e : ease_names()) {
        if (e.name != name) continue;
        if (e.in) key.in = Ease{};
        if (e.out) key.out = Ease{};
        key.hold = key.hold || e.hold;
        return true;
    }
    return false;
}

double eased_progress(const Key& a, const Key& b, double t, double seconds, double distance) {
    if (!a.out && !b.in) return t;
    // The handles in the unit square: x is time, y is progress. A linear
    // side points at a third of the way along the straight line.
    auto rise = [&](const Ease& e) {
        return distance > 0 ? e.speed * e.influence * seconds / distance : 0.0;
    };
    double x1 = a.out ? a.out->influence : 1.0 / 3, y1 = a.out ? rise(*a.out) : 1.0 / 3;
    double x2 = b.in ? 1 - b.in->influence : 2.0 / 3, y2 = b.in ? 1 - rise(*b.in) : 2.0 / 3;
    // Influences within [0, 1] keep x rising with s, so halving finds it.
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        double s = (lo + hi) / 2;
        (bezier(x1, x2, s) < t ? lo : hi) = s;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}

KeyValue value_at(const KeyTrack& track, double frame) {
    const std::vector<Key>& keys = track.keys;
    if (frame <= keys.front().frame) return keys.front().value;
    if (frame >= keys.back().frame) return keys.back().value;
    auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                 [](double f, const Key& k) { return f < k.frame; });
    const Key& a = *(next - 1);
    const Key& b = *next;
    if (track.holds_only || a.hold) return a.value;
    double t = (frame - a.frame) / (b.frame - a.frame);
    double seconds = (b.frame - a.frame) * track.seconds_per_frame;
    KeyValue value = mix(a.value, b.value, eased_progress(a, b, t, seconds, distance_between(a.value, b.value)));
    if (track.whole) value = std::round(std::get<double>(value));
    return value;
}

}  // namespace varnu::render
