/*
 * Turns the page's project JSON into a Document, checking it along the way. The lookup helpers
 * treat a missing key, a null and a wrong-typed value alike and fall back. A required field that
 * is absent or damaged fails the whole parse with a short reason. Media and tracks are read first,
 * then clips, which must name an existing track and any media they name must exist. Transitions
 * come last and must name two existing clips. The find_ helpers scan linearly and return the first
 * entry with a matching uuid.
 */
#include "export/document.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include <nlohmann/json.hpp>

namespace fennlow::exporter {

namespace {

// A null member counts as absent, so callers apply their fallbacks in both cases.
const Json* member(const Json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() || it->is_null() ? nullptr : &*it;
}

std::string text_of(const Json& o, const char* key, std::string fallback = {}) {
  const Json* v = member(o, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

std::optional<double> number_of(const Json& o, const char* key) {
  const Json* v = member(o, key);
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  // Non-finite numbers also count as absent.
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

bool flag_of(const Json& o, const char* key) {
  const Json* v = member(o, key);
  // Only a JSON true reads as true; a string or the number 1 reads as false.
  return v && v->is_boolean() && v->get<bool>();
}

const Json& list_of(const Json& o, const char* key) {
  // The static empty array lets callers loop over a missing list without a check, and the returned
  // reference stays valid.
  static const Json empty = Json::array();
  const Json* v = member(o, key);
  return v && v->is_array() ? *v : empty;
}

// The page's ranges (web/src/renderer/frame.js: transformOf, cropOf, fitOf).
// A value of the wrong type is damage; a number out of range is brought in.
Result<PictureProps> picture_of(const Json& c) {
  PictureProps p;
  auto numbers = [](const Json* o, std::initializer_list<std::pair<const char*, double*>> fields) {
    // An absent group keeps the defaults and a non-object group is damage; within a group, each
    // absent field keeps its default.
    if (!o) return true;
    if (!o->is_object()) return false;
    for (const auto& [key, out] : fields) {
      const Json* v = member(*o, key);
      if (!v) continue;
      if (!v->is_number() || !std::isfinite(v->get<double>())) return false;
      *out = v->get<double>();
    }
    return true;
  };
  if (!numbers(member(c, "transform"), {{"x", &p.x}, {"y", &p.y}, {"scale", &p.scale}, {"rotation", &p.rotation},
                                         {"opacity", &p.opacity}}) ||
      !numbers(member(c, "crop"), {{"left", &p.crop_left}, {"top", &p.crop_top}, {"right", &p.crop_right},
                                    {"bottom", &p.crop_bottom}})) {
    return Error{"a picture setting is damaged"};
  }
  // Clamping comes after reading, so numbers out of range are brought in rather than rejected.
  p.scale = std::clamp(p.scale, kMinScale, kMaxScale);
  p.opacity = std::clamp(p.opacity, 0.0, 1.0);
  for (double* side : {&p.crop_left, &p.crop_top, &p.crop_right, &p.crop_bottom}) *side = std::clamp(*side, 0.0, kMaxCrop);
  // When two opposite crops together exceed kMaxCrop, both shrink in proportion; with kMaxCrop
  // 0.9, a left and right of 0.6 each become 0.45.
  auto share = [](double& a, double& b) {
    const double sum = a + b;
    if (sum <= kMaxCrop) return;
    a = a * kMaxCrop / sum;
    b = b * kMaxCrop / sum;
  };
  share(p.crop_left, p.crop_right);
  share(p.crop_top, p.crop_bottom);
  if (const Json* fit = member(c, "fit")) {
    // A missing fit keeps the default; a non-string or unknown mode fails, and "fit" leaves the
    // default in place.
    const std::string mode = fit->is_string() ? fit->get<std::string>() : std::string();
    if (mode == "fill") p.fit = FitMode::Fill;
    else if (mode == "stretch") p.fit = FitMode::Stretch;
    else if (mode != "fit") return Error{"a picture setting is damaged"};
  }
  return p;
}

}  // namespace

const Media* Document::find_media(const std::string& uuid) const {
  for (const auto& m : media)
    if (m.uuid == uuid) return &m;
  return nullptr;
}

const Clip* Document::find_clip(const std::string& uuid) const {
  for (const auto& c : clips)
    if (c.uuid == uuid) return &c;
  return nullptr;
}

const Track* Document::find_track(const std::string& uuid) const {
  for (const auto& t : tracks)
    if (t.uuid == uuid) return &t;
  return nullptr;
}

double Document::duration() const {
  double end = 0;
  for (const auto& c : clips) end = std::max(end, c.end());
  return end;
}

Result<Document> parse_document(const Json& j) {
  if (!j.is_object()) return Error{"project is not an object"};
  Document d;
  // If the width or height is absent or not positive, both Document defaults are kept; the size
  // limit is checked in either case.
  const int w = static_cast<int>(number_of(j, "width").value_or(0));
  const int h = static_cast<int>(number_of(j, "height").value_or(0));
  if (w > 0 && h > 0) {
    d.width = w;
    d.height = h;
  }
  if (d.width > 16384 || d.height > 16384) return Error{"canvas larger than 16384 pixels"};
  const double fps = number_of(j, "fps").value_or(30);
  // A frame rate outside (0, 240] falls back to 30 instead of failing.
  d.fps = fps > 0 && fps <= 240 ? fps : 30;

  for (const Json& m : list_of(j, "media")) {
    Media out;
    out.uuid = text_of(m, "uuid");
    const Json* file = member(m, "file");
    out.path = file ? text_of(*file, "raw") : std::string();
    // A media entry needs a uuid and a non-empty path without NUL bytes; its other fields fall
    // back.
    if (out.uuid.empty() || out.path.empty() || out.path.find('\0') != std::string::npos) {
      return Error{"a media entry is damaged"};
    }
    const std::string type = text_of(m, "type", "video");
    // Any type other than image or audio is read as video.
    out.type = type == "image" ? MediaType::Image : type == "audio" ? MediaType::Audio : MediaType::Video;
    out.width = static_cast<int>(number_of(m, "width").value_or(0));
    out.height = static_cast<int>(number_of(m, "height").value_or(0));
    out.duration = std::max(0.0, number_of(m, "duration").value_or(0));
    const Json* audio = member(m, "hasAudio");
    // Images never carry audio; other media have audio unless hasAudio is explicitly false.
    out.has_audio = out.type != MediaType::Image && !(audio && audio->is_boolean() && !audio->get<bool>());
    d.media.push_back(std::move(out));
  }
  for (const Json& t : list_of(j, "tracks")) {
    Track out;
    out.uuid = text_of(t, "uuid");
    const std::string kind = text_of(t, "kind");
    if (out.uuid.empty() || (kind != "video" && kind != "audio" && kind != "subtitle")) {
      return Error{"a track entry is damaged"};
    }
    out.kind = kind == "audio" ? TrackKind::Audio : kind == "subtitle" ? TrackKind::Subtitle : TrackKind::Video;
    out.muted = flag_of(t, "muted");
    out.solo = flag_of(t, "solo");
    out.volume_db = number_of(t, "volumeDb").value_or(0);
    out.hidden = flag_of(t, "hidden");
    d.tracks.push_back(std::move(out));
  }
  for (const Json& c : list_of(j, "clips")) {
    Clip out;
    out.uuid = text_of(c, "uuid");
    out.track = text_of(c, "trackUuid");
    auto start = number_of(c, "start");
    auto duration = number_of(c, "duration");
    if (out.uuid.empty() || !start || !duration || !(*duration > 0)) return Error{"a clip entry is damaged"};
    // Tracks were parsed before clips, so this lookup sees all of them.
    if (!d.find_track(out.track)) return Error{"clip " + out.uuid + " names a track that does not exist"};
    out.start = *start;
    out.duration = *duration;
    out.in_point = std::max(0.0, number_of(c, "inPoint").value_or(0));
    if (const Json* m = member(c, "media")) out.media = text_of(*m, "media_uuid");
    // A clip may name no media, but media it does name must exist.
    if (!out.media.empty() && !d.find_media(out.media)) {
      return Error{"clip " + out.uuid + " names media that does not exist"};
    }
    out.text = text_of(c, "text");
    if (const Json* speed = member(c, "speed")) {
      // A speed that is present must be a positive number, and it is then clamped to the supported
      // range.
      if (!speed->is_number() || !(speed->get<double>() > 0)) return Error{"clip " + out.uuid + " has a damaged speed"};
      out.speed = std::clamp(speed->get<double>(), kMinSpeed, kMaxSpeed);
    }
    auto picture = picture_of(c);
    if (!picture) return Error{"clip " + out.uuid + ": " + picture.error()};
    out.picture = *picture;
    out.volume_db = number_of(c, "volumeDb").value_or(0);
    out.fade_in = std::max(0.0, number_of(c, "fadeIn").value_or(0));
    out.fade_out = std::max(0.0, number_of(c, "fadeOut").value_or(0));
    out.muted = flag_of(c, "muted");
    d.clips.push_back(std::move(out));
  }
  for (const Json& t : list_of(j, "transitions")) {
    Transition out;
    out.uuid = text_of(t, "uuid");
    out.from = text_of(t, "fromClip");
    out.to = text_of(t, "toClip");
    auto duration = number_of(t, "duration");
    // Transitions are read after all clips, so both ends can be looked up; a negative duration is
    // raised to 0.
    if (!d.find_clip(out.from) || !d.find_clip(out.to) || !duration) return Error{"a transition entry is damaged"};
    out.duration = std::max(0.0, *duration);
    // A transition without its own track takes the track of the clip it leads into.
    out.track = text_of(t, "trackUuid", d.find_clip(out.to)->track);
    const Json* id = member(t, "transitionId");
    // A string id is kept as given and an integer id becomes its decimal text, so 2 becomes "2";
    // any other value keeps the default kind.
    if (id && id->is_string() && !id->get<std::string>().empty()) out.kind = id->get<std::string>();
    if (id && id->is_number_integer()) out.kind = std::to_string(id->get<long long>());
    d.transitions.push_back(std::move(out));
  }
  return d;
}

}  // namespace fennlow::exporter
