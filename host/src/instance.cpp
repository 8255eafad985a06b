#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host_impl.h"

namespace varnu::host {

namespace {

// number and whole both travel as a double in Value; whole must also be free of a fraction and is
// rounded after interpolation.
enum class ValueKind { number, whole, point, color, none };

ValueKind value_kind(int32_t type) {
    switch (type) {
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_FIX_SLIDER:
        case PF_Param_ANGLE: return ValueKind::number;
        case PF_Param_SLIDER:
        case PF_Param_CHECKBOX:
        case PF_Param_POPUP:
        case PF_Param_PATH: return ValueKind::whole;
        case PF_Param_POINT: return ValueKind::point;
        case PF_Param_COLOR: return ValueKind::color;
        default: return ValueKind::none;
    }
}

// Switches and choices hold between keyframes; everything else is linear.
bool holds_between_keys(int32_t type) {
    return type == PF_Param_CHECKBOX || type == PF_Param_POPUP || type == PF_Param_PATH;
}

std::string label(const RegisteredParam& p) {
    return "parameter \"" + p.name() + "\" (id " + std::to_string(p.id()) + ", index " +
           std::to_string(p.index) + ", " + kind_name(p.type()) + ")";
}

// %g keeps six significant digits, so 1234567 appears in a message as 1.23457e+06.
std::string number_text(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Bounds are inclusive and compared in the user's units. Fixed sliders store theirs as 16.16, so a
// valid_min of 32768 means 0.5. Popup choices count from 1. Angles, checkboxes, points and colours
// have no range here.
void check_range(const RegisteredParam& p, double v) {
    double lo = 0, hi = 0;
    const PF_ParamDefUnion& u = p.def.u;
    switch (p.type()) {
        case PF_Param_SLIDER: lo = u.sd.valid_min; hi = u.sd.valid_max; break;
        case PF_Param_FIX_SLIDER: lo = u.fd.valid_min / 65536.0; hi = u.fd.valid_max / 65536.0; break;
        case PF_Param_FLOAT_SLIDER: lo = u.fs_d.valid_min; hi = u.fs_d.valid_max; break;
        case PF_Param_POPUP: lo = 1; hi = u.pd.num_choices; break;
        case PF_Param_PATH: lo = 0; hi = INT32_MAX; break;
        default: return;
    }
    if (lo > hi) return;  // no usable range registered
    if (v < lo || v > hi) {
        throw ParamError(label(p) + ": value " + number_text(v) + " is outside its range " +
                         number_text(lo) + " to " + number_text(hi));
    }
}

void check_value(const RegisteredParam& p, const Value& value) {
    ValueKind kind = value_kind(p.type());
    // Throws on every call, so the code after a failed get_if never dereferences null.
    auto wrong = [&](const char* expected) {
        throw ParamError(label(p) + ": expects " + expected + ", got " + describe_value(value));
    };
    switch (kind) {
        case ValueKind::none:
            throw ParamError(label(p) + ": takes no value" +
                             (p.type() == PF_Param_LAYER ? " (choose a layer with set_layer)" : ""));
        case ValueKind::number:
        case ValueKind::whole: {
            const double* n = std::get_if<double>(&value);
            if (n == nullptr) wrong(kind == ValueKind::whole ? "a whole number" : "a number");
            if (!std::isfinite(*n)) wrong("a finite number");
            // The int32 limits matter because a double can hold whole numbers far beyond what an
            // integer parameter can carry.
            if (kind == ValueKind::whole &&
                (*n != std::floor(*n) || *n < double(INT32_MIN) || *n > double(INT32_MAX))) {
                wrong("a whole number");
            }
            check_range(p, *n);
            break;
        }
        case ValueKind::point: {
            const PointValue* pt = std::get_if<PointValue>(&value);
            if (pt == nullptr) wrong("a point");
            if (!std::isfinite(pt->x) || !std::isfinite(pt->y)) wrong("a finite point");
            break;
        }
        case ValueKind::color:
            if (!std::holds_alternative<PF_Pixel>(value)) wrong("a colour");
            break;
    }
}

// With t from 0 to 1 the result stays between a and b and fits a byte: 255 to 0 at t = 0.25 gives
// 191.25, stored as 191.
uint8_t lerp_byte(uint8_t a, uint8_t b, double t) {
    return static_cast<uint8_t>(std::lround(a + (double(b) - a) * t));
}

// Both values must hold the same alternative, or std::get throws; check_value ensures this for
// stored keys. A slider going from 1 to 4 gives 2.5 at the midpoint, which rounds to 3.
Value interpolate(int32_t type, const Value& a, const Value& b, double t) {
    if (const double* na = std::get_if<double>(&a)) {
        double v = *na + (std::get<double>(b) - *na) * t;
        return value_kind(type) == ValueKind::whole ? std::round(v) : v;
    }
    if (const PointValue* pa = std::get_if<PointValue>(&a)) {
        const PointValue& pb = std::get<PointValue>(b);
        return PointValue{pa->x + (pb.x - pa->x) * t, pa->y + (pb.y - pa->y) * t};
    }
    const PF_Pixel& ca = std::get<PF_Pixel>(a);
    const PF_Pixel& cb = std::get<PF_Pixel>(b);
    return PF_Pixel{lerp_byte(ca.alpha, cb.alpha, t), lerp_byte(ca.red, cb.red, t),
                    lerp_byte(ca.green, cb.green, t), lerp_byte(ca.blue, cb.blue, t)};
}

}  // namespace

// Starts with an opaque grey 64 by 48 input, so input_ is non-null and defaults can be worked out
// before set_input is called.
Instance::Instance(Host& host, int number)
    : host_(host), number_(number),
      input_(std::make_shared<const World>(64, 48, PF_Pixel{255, 128, 128, 128})) {}

void Instance::set_input(World input) { set_input(std::make_shared<const World>(std::move(input))); }

void Instance::set_input(std::shared_ptr<const World> input) { store_input(std::move(input), false); }

void Instance::lend_input(std::shared_ptr<World> input) { store_input(std::move(input), true); }

void Instance::store_input(std::shared_ptr<const World> input, bool lent) {
    ExclusiveUse use(host_.impl());
    if (!input) throw HostError(lent ? "lend_input: no world" : "set_input: no world");
    input_ = std::move(input);
    input_lent_ = lent;
}


// A single key holds for all times, since value_at returns the end keys outside their span.
// Earlier keyframes of the parameter are replaced.
void Instance::set(const ParamRef& param, Value value) { set_keyframes(param, {{0.0, std::move(value)}}); }

void Instance::set_keyframes(const ParamRef& param, std::vector<Keyframe> keys) {
    ExclusiveUse use(host_.impl());
    int32_t index = host_.resolve(param);
    const RegisteredParam& p = host_.params()[index];
    if (index == 0) throw ParamError("the input layer (index 0) is the layer set with set_input");
    if (keys.empty()) throw ParamError(label(p) + ": no keyframes given");
    for (const Keyframe& k : keys) {
        if (!std::isfinite(k.seconds)) throw ParamError(label(p) + ": keyframe time is not finite");
        check_value(p, k.value);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.seconds < b.seconds; });
    stored_[index].keys = std::move(keys);
}

void Instance::reset(const ParamRef& param) {
    ExclusiveUse use(host_.impl());
    int32_t index = host_.resolve(param);
    auto it = stored_.find(index);
    if (it != stored_.end()) it->second.keys.clear();
}

Value Instance::value_at(const ParamRef& param, double seconds) const {
    int32_t index = host_.resolve(param);
    const RegisteredParam& p = host_.params()[index];
    if (value_kind(p.type()) == ValueKind::none) throw ParamError(label(p) + ": has no value");
    auto it = stored_.find(index);
    if (it == stored_.end() || it->second.keys.empty()) {
        // The default is requested anew on each call with the current input size, not kept from an
        // earlier input.
        return host_.default_value(index, input_->width(), input_->height());
    }
    const std::vector<Keyframe>& keys = it->second.keys;
    // Values are held flat before the first key and after the last. Past these two returns the
    // time lies strictly between them, so the search below finds a key with a neighbour on its
    // left.
    if (seconds <= keys.front().seconds) return keys.front().value;
    if (seconds >= keys.back().seconds) return keys.back().value;
    // Finds the first key later than the time. With keys at 0, 1, 1 and 2, time 1 lands on the
    // second key at 1, while times just before it head towards the first.
    auto next = std::upper_bound(keys.begin(), keys.end(), seconds,
                                 [](double s, const Keyframe& k) { return s < k.seconds; });
    const Keyframe& a = *(next - 1);
    const Keyframe& b = *next;
    if (holds_between_keys(p.type()) || b.seconds == a.seconds) return a.value;
    // With keys at 2 and 6 seconds, time 3 gives t = (3 - 2) / (6 - 2) = 0.25.
    return interpolate(p.type(), a.value, b.value, (seconds - a.seconds) / (b.seconds - a.seconds));
}

void Instance::set_layer(const ParamRef& param, std::shared_ptr<const World> world) {
    store_layer(param, std::move(world), false);
}

void Instance::lend_layer(const ParamRef& param, std::shared_ptr<World> world) {
    bool lent = world != nullptr;
    store_layer(param, std::move(world), lent);
}

void Instance::store_layer(const ParamRef& param, std::shared_ptr<const World> world, bool lent) {
    ExclusiveUse use(host_.impl());
    int32_t index = host_.resolve(param);
    const RegisteredParam& p = host_.params()[index];
    if (p.type() != PF_Param_LAYER) throw ParamError(label(p) + ": is not a layer parameter");
    if (index == 0) throw ParamError("the input layer (index 0) is the layer set with set_input");
    stored_[index].layer = std::move(world);
    stored_[index].lent = lent;
}

void Instance::set_layer(const ParamRef& param, World world) {
    set_layer(param, std::make_shared<const World>(std::move(world)));
}

void Instance::set_mask(int32_t path_id, Mask mask) {
    ExclusiveUse use(host_.impl());
    if (path_id == 0) throw ParamError("path id 0 means no mask; choose another id");
    masks_[path_id] = std::move(mask);
}

void Instance::remove_mask(int32_t path_id) {
    ExclusiveUse use(host_.impl());
    masks_.erase(path_id);
}

// The pointer leads into masks_, so removing that id makes it invalid.
const Mask* Instance::mask(int32_t path_id) const {
    auto it = masks_.find(path_id);
    return it == masks_.end() ? nullptr : &it->second;
}

void Instance::set_ui_flags(const ParamRef& param, int32_t flags) {
    ExclusiveUse use(host_.impl());
    ui_flags_[host_.resolve(param)] = flags;
}

// A value set on this instance wins over the registered flags; an index outside the parameter list
// gives 0.
int32_t Instance::ui_flags(PF_ParamIndex index) const {
    auto it = ui_flags_.find(index);
    if (it != ui_flags_.end()) return it->second;
    if (index >= 0 && size_t(index) < host_.params().size()) return host_.params()[index].def.ui_flags;
    return 0;
}

int Instance::live_handles() const {
    int count = 0;
    for (const auto& [handle, header] : host_.impl().handles) {
        // Disposed handles keep their header in the map, so the live flag has to be tested as well
        // as the owning instance.
        if (header->live && header->instance == number_) ++count;
    }
    return count;
}

}  // namespace varnu::host
