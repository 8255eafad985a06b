#include "preview_session.h"

#include "failure.h"
#include "param_values.h"
#include "safe_save.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace varnu::render::preview {

namespace {

bool has_value(int32_t type) {
    return type != PF_Param_GROUP_START && type != PF_Param_GROUP_END && type != PF_Param_LAYER &&
           type != PF_Param_PATH;
}

Project checked_project(const CommandLine& command_line) {
    Project project = command_line.effective_project();
    check_project(project);
    return project;
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(Failure::project, "project file '" + path + "' cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Json read_json_file(const std::string& path) {
    try {
        return Json::parse(read_text_file(path));
    } catch (const Json::parse_error& e) {
        fail(Failure::project, path + ": " + e.what());
    }
}

}  // namespace

PreviewSession::PreviewSession(CommandLine command_line)
    : command_line_(std::move(command_line)), instance_(checked_project(command_line_)) {
    instance_.prepare(project().frames);
}

Json PreviewSession::settings_state() {
    Json settings = Json::object();
    for (const ParamSetting& s : project().params) settings[std::to_string(param_index(instance_.host(), s))] = s.value;
    return {{"settings", settings},
            {"downsample", project().downsample_x},
            {"quality", project().quality == Quality::high ? "high" : "low"}};
}

Json PreviewSession::state() {
    const host::Host& host = instance_.host();
    Json settings = settings_state()["settings"];
    std::array<int, 2> size = instance_.input_size();
    return {
        {"params", param_descriptions(host, project().card_width, project().card_height, param_labels(host, project()))},
        {"settings", settings},
        {"frames", {{"first", project().frames.first}, {"last", project().frames.last}}},
        {"rate", double(project().rate.time_scale) / project().rate.time_step},
        {"size", {size[0], size[1]}},
        {"downsample", project().downsample_x},
        {"quality", project().quality == Quality::high ? "high" : "low"},
        {"interpolations", key_ease_names()},
        {"can_save", can_save()},
        {"project", project().name},
        {"media", media_json()},
    };
}

Json PreviewSession::media_json() const {
    Json layers = Json::array();
    for (const auto& layer : project().layers) layers.push_back(layer ? Json(*layer) : Json());
    return {{"input", project().input ? Json(*project().input) : Json()}, {"layers", layers}};
}

Json PreviewSession::values_at(int frame) {
    double seconds = project().rate.host_time(frame) / double(project().rate.time_scale);
    host::Instance& instance = instance_.instance();
    Json out = Json::object();
    for (const host::RegisteredParam& p : instance_.host().params()) {
        host::ParamRef ref = host::ParamRef::index(p.index);
        if (p.index > 0 && has_value(p.type())) {
            out[std::to_string(p.index)] = value_to_json(p, instance.value_at(ref, seconds));
        } else if (p.type() == PF_Param_PATH) {
            const host::Mask* mask = instance.mask(int32_t(std::get<double>(instance.value_at(ref, seconds))));
            out[std::to_string(p.index)] = mask ? mask_to_json(*mask) : Json();
        }
    }
    return out;
}

void PreviewSession::set(int32_t index, const Json& value) {
    const auto& params = instance_.host().params();
    if (index <= 0 || size_t(index) >= params.size())
        fail(Failure::parameter, "no parameter has index " + std::to_string(index));
    ParamSetting setting{std::to_string(params[size_t(index)].id()), value, "the page"};
    if (param_index(instance_.host(), setting) != index)  // an id shared by two parameters
        fail(Failure::parameter, "parameter " + std::to_string(index) + " cannot be named by its id");
    instance_.apply(setting);
}

void PreviewSession::set_render_options(const Json& options) {
    int downsample = project().downsample_x;
    Quality quality = project().quality;
    if (options.contains("downsample")) {
        const Json& d = options["downsample"];
        if (!d.is_number_integer() || d.get<long>() < 1 || d.get<long>() > 8)
            fail(Failure::parameter, "downsample must be a whole number from 1 to 8");
        downsample = int(d.get<long>());
    }
    if (options.contains("quality")) {
        const Json& q = options["quality"];
        if (q != "low" && q != "high") fail(Failure::parameter, "quality must be \"low\" or \"high\"");
        quality = q == "high" ? Quality::high : Quality::low;
    }
    instance_.set_render_options(downsample, quality);
}

void PreviewSession::set_media(int slot, const std::optional<std::string>& path) {
    if (slot < -1 || slot > 3) fail(Failure::parameter, "no such layer: " + std::to_string(slot));
    Project next = project();
    Project previous = project();
    if (slot < 0) next.input = path;
    else {
        next.layers[size_t(slot)] = path;
        next.layer_timing[size_t(slot)] = LayerTiming{};
    }
    try {
        instance_.replace_project(next);
    } catch (const RenderError&) {
        instance_.replace_project(previous);
        throw;
    }
    media_changed_ = true;
}

int PreviewSession::clamp_frame(int frame) const {
    return std::clamp(frame, project().frames.first, project().frames.last);
}

RenderedPreview PreviewSession::render(int frame) {
    RenderedPreview r;
    r.frame = clamp_frame(frame);
    r.number = ++renders_;
    auto start = std::chrono::steady_clock::now();
    RenderedFrame rendered = instance_.render(r.frame);
    r.render_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.out = std::move(rendered.console_out);
    r.err = std::move(rendered.console_err);
    r.banner = rendered.console_banner;
    if (rendered.error) r.err += (r.err.empty() || r.err.back() == '\n' ? "" : "\n") + *rendered.error + "\n";
    r.failed = rendered.error || rendered.script_failure;
    r.image = std::make_shared<const host::World>(std::move(rendered.output));
    take_script_path(r.out);
    return r;
}

void PreviewSession::take_script_path(const std::string& out) {
    static const std::string marker = "executing: ";
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(marker, 0) == 0) {
            script_path_ = line.substr(marker.size());
            return;
        }
}

void PreviewSession::save() {
    if (!can_save())
        fail(Failure::output, "the preview was started without a project file; there is nothing to save to");
    const std::string& path = *command_line_.project_file;
    Json file = read_json_file(path);
    if (!file.is_object()) fail(Failure::project, path + ": the project must be a JSON object");
    file["params"] = resolved_param_settings(instance_.host(), project());
    if (media_changed_) {
        // Written relative to the project file's folder, as an artist would.
        std::filesystem::path base = std::filesystem::absolute(path).parent_path();
        auto relative = [&](const std::string& p) { return std::filesystem::path(p).lexically_relative(base).string(); };
        if (project().input) file["input"] = relative(*project().input);
        else file.erase("input");
        Json layers = file.contains("layers") && file["layers"].is_object() ? file["layers"] : Json::object();
        for (size_t i = 0; i < 4; ++i) {
            const auto& layer = project().layers[i];
            if (layer && project().layer_timing[i].is_default()) layers[std::to_string(i)] = relative(*layer);
            else if (!layer) layers.erase(std::to_string(i));
        }
        if (layers.empty()) file.erase("layers");
        else file["layers"] = layers;
    }
    std::string text = file.dump(2) + "\n";
    save_over(path, text);
    saved_text_ = text;
}

bool PreviewSession::reload_project() {
    if (!saved_text_.empty() && read_text_file(*command_line_.project_file) == saved_text_) return false;
    Project next = checked_project(command_line_);
    Project previous = project();
    // The page's speed choices stay.
    next.downsample_x = previous.downsample_x;
    next.downsample_y = previous.downsample_y;
    next.quality = previous.quality;
    try {
        instance_.replace_project(next);
    } catch (const RenderError&) {
        instance_.replace_project(previous);
        throw;
    }
    return true;
}

}  // namespace varnu::render::preview
