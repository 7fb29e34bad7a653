// The snapshot of the edited project an export works on: the parts of the
// page's document that decide the pictures and the sound, read once when the
// export starts, so editing goes on while it runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/picture.hpp"
#include "lib/commands/json_fwd.hpp"
#include "lib/result.hpp"

namespace fennlow::exporter {

enum class MediaType { Video, Image, Audio };
enum class TrackKind { Video, Audio, Subtitle };

struct Media {
  std::string uuid;
  std::string path;
  MediaType type = MediaType::Video;
  int width = 0;   // 0: unknown
  int height = 0;
  double duration = 0;  // seconds; 0: unknown (images have none)
  bool has_audio = true;
};

struct Track {
  std::string uuid;
  TrackKind kind = TrackKind::Video;
  // Sound of the clips on a video or audio track.
  bool muted = false;
  bool solo = false;
  double volume_db = 0;
  bool hidden = false;  // neither drawn nor heard
};

struct Clip {
  std::string uuid;
  std::string track;
  std::string media;  // empty for a subtitle
  std::string text;
  double start = 0;
  double duration = 0;
  double in_point = 0;
  double speed = 1;  // source seconds per timeline second, 0.25 .. 4
  PictureProps picture;
  // Its sound: gain, linear fades from its start and to its end, mute.
  double volume_db = 0;
  double fade_in = 0;
  double fade_out = 0;
  bool muted = false;
  double end() const { return start + duration; }
  // The source time shown at timeline `time`.
  double source_time(double time) const { return in_point + (time - start) * speed; }
};

struct Transition {
  std::string uuid;
  std::string track;
  std::string from;
  std::string to;
  double duration = 0;
  std::string kind = "0";  // "0".."3" built in, else a saved transition's id
};

struct Document {
  int width = 1280;
  int height = 720;
  double fps = 30;
  std::vector<Media> media;
  std::vector<Track> tracks;  // as listed: the first is drawn on top
  std::vector<Clip> clips;
  std::vector<Transition> transitions;

  const Media* find_media(const std::string& uuid) const;
  const Clip* find_clip(const std::string& uuid) const;
  const Track* find_track(const std::string& uuid) const;
  // The end of the last clip.
  double duration() const;
};

// Reads the page's document (the project file's fields, `width`/`height`
// for the canvas). The error names the damaged entry.
Result<Document> parse_document(const Json& doc);

}  // namespace fennlow::exporter
