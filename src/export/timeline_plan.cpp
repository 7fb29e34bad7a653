/*
 * Turns a parsed Document into what an export needs at one time or over a range: the pictures to
 * draw, the sound pieces to mix, subtitle cues and their SRT text, the saved transitions to
 * crossfade, and the clips whose sources must be read. Each query reads the document's tracks,
 * clips and transitions afresh and keeps no state between calls. A transition is centred on the
 * start of its incoming clip and reaches half its duration to each side, and the picture, sound,
 * crossfade and source queries all use that window. Sound pieces carry ramps relative to their own
 * start, which piece_gain multiplies into one gain.
 */
#include "export/timeline_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace fennlow::exporter {

namespace {

// Tolerance on time comparisons, so a boundary reached through float arithmetic falls on the later
// side: a clip ending at 2 no longer covers 2 - 1e-7.
constexpr double kEps = 1e-6;

// Half-open [start, end) shifted by kEps; if clips on the track overlap, the one listed first
// wins.
const Clip* clip_at(const Document& doc, const std::string& track, double time) {
  for (const auto& c : doc.clips) {
    if (c.track == track && c.start <= time + kEps && c.end() > time + kEps) return &c;
  }
  return nullptr;
}

double source_length(const Media* m) {
  // Infinity means the source has no end: no media, an image, or a duration that is zero, negative
  // or NaN.
  if (!m || m->type == MediaType::Image || !(m->duration > 0)) return std::numeric_limits<double>::infinity();
  return m->duration;
}

PictureRef picture_of(const Document& doc, const Clip& clip, double time) {
  PictureRef p;
  p.clip = &clip;
  p.media = doc.find_media(clip.media);
  const double limit = source_length(p.media);
  // A time before the source's start gives its first frame, and past its end the last one: c2 at
  // 3.99 asks 1.99 of a 2 s source and gets 2 - 1/30, about 1.9667.
  double t = std::max(0.0, clip.source_time(time));
  if (std::isfinite(limit)) t = std::min(t, std::max(0.0, limit - 1 / doc.fps));
  p.source_time = t;
  return p;
}

// The transition of a track under `time`: [cut - d/2, cut + d/2).
const Transition* transition_at(const Document& doc, const std::string& track, double time, double& progress) {
  for (const auto& tr : doc.transitions) {
    if (tr.track != track || !(tr.duration > 0)) continue;
    const Clip* to = doc.find_clip(tr.to);
    if (!to || !doc.find_clip(tr.from)) continue;
    const double a = to->start - tr.duration / 2;
    const double b = to->start + tr.duration / 2;
    // Progress runs 0 to 1 over the window: a 1 s transition cut at 2 spans [1.5, 2.5), so time
    // 2.25 gives 0.75.
    if (time < a - kEps || time >= b - kEps) continue;
    progress = std::clamp((time - a) / tr.duration, 0.0, 1.0);
    return &tr;
  }
  return nullptr;
}

// Tracks whose clips sound: not muted, not hidden and, when any track is
// solo, solo.
std::set<std::string> audible_tracks(const Document& doc) {
  bool any_solo = false;
  // Solo on a subtitle track is ignored, and subtitle tracks are never audible.
  for (const auto& t : doc.tracks)
    if (t.kind != TrackKind::Subtitle && t.solo) any_solo = true;
  std::set<std::string> out;
  for (const auto& t : doc.tracks)
    if (t.kind != TrackKind::Subtitle && !t.muted && !t.hidden && (!any_solo || t.solo)) out.insert(t.uuid);
  return out;
}

// Clips without media, or whose media is missing, silent or an image, never sound.
bool sounds(const Document& doc, const std::set<std::string>& audible, const Clip& c) {
  if (c.muted || !audible.count(c.track)) return false;
  const Media* m = doc.find_media(c.media);
  return m && m->has_audio && m->type != MediaType::Image;
}

}  // namespace

// Video tracks are walked from last listed to first, so the first listed draws on top, and every
// subtitle track follows all pictures; a text clip on a video track becomes a Picture with no
// media.
std::vector<DrawItem> draw_list_at(const Document& doc, double time) {
  std::vector<DrawItem> items;
  auto add_track = [&](const Track& track) {
    if (track.hidden) return;
    if (track.kind == TrackKind::Subtitle) {
      const Clip* c = clip_at(doc, track.uuid, time);
      if (c && !c->text.empty()) {
        DrawItem it;
        it.kind = DrawItem::Kind::Subtitle;
        it.subtitle = c;
        items.push_back(it);
      }
      return;
    }
    double progress = 0;
    // An active transition replaces the track's single clip with one item holding both clips.
    if (const Transition* tr = transition_at(doc, track.uuid, time, progress)) {
      DrawItem it;
      it.kind = DrawItem::Kind::Transition;
      // transition_at returned only transitions whose two clips exist, so these lookups are not
      // null.
      it.a = picture_of(doc, *doc.find_clip(tr->from), time);
      it.b = picture_of(doc, *doc.find_clip(tr->to), time);
      it.progress = progress;
      it.transition = tr->kind;
      items.push_back(it);
      return;
    }
    if (const Clip* c = clip_at(doc, track.uuid, time)) {
      DrawItem it;
      it.a = picture_of(doc, *c, time);
      items.push_back(it);
    }
  };
  for (auto it = doc.tracks.rbegin(); it != doc.tracks.rend(); ++it)
    if (it->kind == TrackKind::Video) add_track(*it);
  for (auto it = doc.tracks.rbegin(); it != doc.tracks.rend(); ++it)
    if (it->kind == TrackKind::Subtitle) add_track(*it);
  return items;
}

bool is_builtin_transition(const std::string& kind) {
  // Any other id names a saved transition, which crossfaded_transitions collects.
  return kind == "0" || kind == "1" || kind == "2" || kind == "3";
}

std::set<std::string> crossfaded_transitions(const Document& doc, double start, double end) {
  std::set<std::string> out;
  for (const auto& tr : doc.transitions) {
    const Clip* to = doc.find_clip(tr.to);
    if (!to || is_builtin_transition(tr.kind)) continue;
    // Open overlap of the window with the range: a window [1.5, 2.5) misses the range [3, 4).
    if (to->start + tr.duration / 2 > start && to->start - tr.duration / 2 < end) out.insert(tr.kind);
  }
  return out;
}

double piece_gain(const AudioPiece& p, double t) {
  // Outside [0, length) the piece is silent.
  if (t < -kEps || t >= p.length - kEps) return 0;
  double g = p.gain;
  for (const auto& r : p.ramps) {
    const double length = r.to - r.from;
    if (length <= kEps) {
      // A ramp of zero length is a step: an up ramp switches on at its end, a down ramp off at its
      // start.
      g *= (r.up ? t >= r.to : t < r.from) ? 1 : 0;
      continue;
    }
    // For c1's fade out [1.5, 2.5), t = 2 gives 1 - 0.5 = 0.5.
    const double x = std::clamp((t - r.from) / length, 0.0, 1.0);
    g *= r.up ? x : 1 - x;
  }
  return g;
}

std::vector<AudioPiece> audio_pieces(const Document& doc, double start, double end) {
  std::vector<AudioPiece> out;
  const std::set<std::string> audible = audible_tracks(doc);
  for (const auto& c : doc.clips) {
    if (!sounds(doc, audible, c)) continue;
    AudioPiece p;
    p.clip = &c;
    p.media = doc.find_media(c.media);
    double from = c.start;
    double to = c.end();
    // Timeline places of the transitions' ramps.
    std::optional<std::pair<double, double>> ramp_in, ramp_out;
    for (const auto& tr : doc.transitions) {
      if (!(tr.duration > 0)) continue;
      const Clip* in = doc.find_clip(tr.to);
      if (!in) continue;
      const double a = in->start - tr.duration / 2;
      const double b = in->start + tr.duration / 2;
      // The outgoing clip sounds on to the window's end while fading out; the incoming one starts
      // at the window's start while fading in. If several transitions touch the clip, the later
      // listed ones win.
      if (tr.from == c.uuid) {
        to = b;
        ramp_out = {a, b};
      }
      if (tr.to == c.uuid) {
        from = a;
        ramp_in = {a, b};
      }
    }
    // The source has nothing before its start, nor after its end.
    p.speed = c.speed;
    double src = c.source_time(from);
    // Timeline time before the source's start is dropped, moving the piece's start forward by that
    // source time over the speed.
    if (src < 0) {
      from -= src / c.speed;
      src = 0;
    }
    const double limit = source_length(p.media);
    // The piece stops when the source runs out: a 10 s source from 9 s at 2x lasts 0.5 s.
    if (std::isfinite(limit)) to = std::min(to, from + std::max(0.0, limit - src) / c.speed);
    if (to - from <= kEps) continue;
    std::vector<Ramp> ramps;  // in timeline time for now
    // Transition ramps are held inside the piece's span, while clip fades keep the clip's own
    // edges.
    if (ramp_in) ramps.push_back({std::max(ramp_in->first, from), ramp_in->second, true});
    if (ramp_out) ramps.push_back({ramp_out->first, std::min(ramp_out->second, to), false});
    if (c.fade_in > 0) ramps.push_back({c.start, c.start + c.fade_in, true});
    if (c.fade_out > 0) ramps.push_back({c.end() - c.fade_out, c.end(), false});
    const Track* track = doc.find_track(c.track);
    // Decibels of clip and track add before conversion: -6 dB gives about 0.501.
    p.gain = std::pow(10.0, (c.volume_db + (track ? track->volume_db : 0)) / 20);

    // Cut to the range; the ramps keep their timeline places.
    if (from < start) {
      // Skipped timeline counts at the clip's speed: s1 at 0.5x cut at 2 starts 1 s later, at 0.5
      // + 0.5 = 1 s of source.
      src += (start - from) * c.speed;
      from = start;
    }
    to = std::min(to, end);
    if (to - from <= kEps) continue;
    // Ramps are rebased to the cut start, so a fade cut midway goes on from there: [1.5, 2.5) cut
    // at 2 becomes [-0.5, 0.5), gain 0.5 at 0.
    for (auto& r : ramps) p.ramps.push_back({r.from - from, r.to - from, r.up});
    p.at = from - start;
    p.source_start = src;
    p.length = to - from;
    out.push_back(std::move(p));
  }
  return out;
}

// Each cue is clipped to the range and placed relative to its start; the stable sort keeps clip
// order for equal starts.
std::vector<Cue> subtitle_cues(const Document& doc, double start, double end) {
  std::vector<Cue> cues;
  for (const auto& c : doc.clips) {
    const Track* t = doc.find_track(c.track);
    if (!t || t->kind != TrackKind::Subtitle || t->hidden || c.text.empty()) continue;
    const double a = std::max(c.start, start);
    const double b = std::min(c.end(), end);
    if (b - a <= kEps) continue;
    cues.push_back({a - start, b - start, c.text});
  }
  std::stable_sort(cues.begin(), cues.end(), [](const Cue& x, const Cue& y) { return x.start < y.start; });
  return cues;
}

namespace {
std::string srt_time(double s) {
  // Rounded to whole milliseconds; negative times print as zero.
  const long long ms = std::llround(std::max(0.0, s) * 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  return buf;
}
}  // namespace

std::string srt_text(const std::vector<Cue>& cues) {
  std::string out;
  int n = 0;
  for (const auto& c : cues) {
    std::string text;
    for (char ch : c.text)
      if (ch != '\r') text += ch;
    // A blank line would end the cue early.
    std::string clean;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Leading newlines and runs of them collapse, so "two\n\nlines\n" becomes "two\nlines".
      if (text[i] == '\n' && (clean.empty() || clean.back() == '\n')) continue;
      clean += text[i];
    }
    while (!clean.empty() && clean.back() == '\n') clean.pop_back();
    // A cue left empty is skipped without taking a number, so numbering stays consecutive.
    if (clean.empty()) continue;
    out += std::to_string(++n) + "\n" + srt_time(c.start) + " --> " + srt_time(c.end) + "\n" + clean + "\n\n";
  }
  return out;
}

// Clips with media whose span, widened by transitions as for sound, overlaps the range by more
// than kEps; text clips are never included.
std::vector<const Clip*> clips_in_range(const Document& doc, double start, double end) {
  std::vector<const Clip*> out;
  for (const auto& c : doc.clips) {
    if (c.media.empty()) continue;
    double from = c.start;
    double to = c.end();
    for (const auto& tr : doc.transitions) {
      const Clip* in = doc.find_clip(tr.to);
      if (!in) continue;
      if (tr.from == c.uuid) to = std::max(to, in->start + tr.duration / 2);
      if (tr.to == c.uuid) from = std::min(from, c.start - tr.duration / 2);
    }
    if (to > start + kEps && from < end - kEps) out.push_back(&c);
  }
  return out;
}

}  // namespace fennlow::exporter
