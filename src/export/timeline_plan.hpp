// What the export draws and mixes, worked out from the document alone (no
// files, no processes), the same way the editor's preview does:
//
// - pictures: per picture track, bottom first, the track listed last at the
//   bottom and the first on top; subtitle tracks above every picture track.
//   A transition shows the outgoing clip (continuing its source, or holding
//   its last frame) and the incoming one (holding its first frame before its
//   start) across [cut - d/2, cut + d/2] with progress 0 → 1.
// - sound: every clip with sound that is not muted, on an audible track (not
//   muted; when any track is solo, solo), at its place in timeline time,
//   with the gain of its own and its track's `volumeDb`; linear ramps for
//   the clip's fades (from its start, to its end) and, across a transition,
//   the outgoing clip running on and fading out while the incoming one fades
//   in over the same span as the pictures. The editor's
//   `timeline/sound_mix.js` works out the same pieces. A clip at another
//   speed plays its source at that tempo with its pitch kept.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "export/document.hpp"

namespace fennlow::exporter {

// One picture of a frame: a clip at a source time.
struct PictureRef {
  const Clip* clip = nullptr;
  const Media* media = nullptr;
  double source_time = 0;
};

struct DrawItem {
  enum class Kind { Picture, Transition, Subtitle } kind = Kind::Picture;
  PictureRef a;      // the picture; for a transition, the outgoing one
  PictureRef b;      // a transition's incoming picture
  double progress = 0;
  std::string transition;  // the transition's kind ("0".."3" or a saved id)
  const Clip* subtitle = nullptr;
};

// Bottom first.
std::vector<DrawItem> draw_list_at(const Document& doc, double time);

// The built-in transitions the export draws itself; any other kind (a saved
// transition written in WGSL) comes out as the crossfade.
bool is_builtin_transition(const std::string& kind);
// The saved transitions used in [start, end) that come out as crossfades.
std::set<std::string> crossfaded_transitions(const Document& doc, double start, double end);

// A linear fade in seconds from the start of its piece (it may begin
// before the piece when the range cuts it): `up` from 0 to 1, else 1 to 0.
struct Ramp {
  double from = 0;
  double to = 0;
  bool up = true;
};

// A clip's sound placed in export time.
struct AudioPiece {
  const Clip* clip = nullptr;
  const Media* media = nullptr;
  double at = 0;            // where it starts, from the range's start
  double source_start = 0;  // where in the source
  double length = 0;        // seconds of timeline
  double speed = 1;         // source seconds per timeline second (pitch kept)
  double gain = 1;          // clip and track volume
  std::vector<Ramp> ramps;  // multiplied into the gain
};

// The gain of a piece `t` seconds after its start.
double piece_gain(const AudioPiece& p, double t);

// The pieces that sound inside [start, end), cut to it.
std::vector<AudioPiece> audio_pieces(const Document& doc, double start, double end);

// A subtitle cue in export time.
struct Cue {
  double start = 0;
  double end = 0;
  std::string text;
};
std::vector<Cue> subtitle_cues(const Document& doc, double start, double end);
// SubRip (.srt) and WebVTT texts of the cues.
std::string srt_text(const std::vector<Cue>& cues);

// Clips whose media the export reads inside [start, end): picture and sound.
std::vector<const Clip*> clips_in_range(const Document& doc, double start, double end);

}  // namespace fennlow::exporter
