// What the export draws and mixes at a time, worked out from a document.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "export/timeline_plan.hpp"
#include <nlohmann/json.hpp>

namespace fennlow::exporter {
namespace {

Json doc_json() {
  // Tracks as listed: the upper video track, the lower one, subtitles, audio.
  return Json{
      {"width", 64},
      {"height", 36},
      {"fps", 30},
      {"media",
       {{{"uuid", "mA"}, {"type", "video"}, {"file", {{"raw", "/m/a.mp4"}}}, {"duration", 10}, {"hasAudio", true}},
        {{"uuid", "mB"}, {"type", "video"}, {"file", {{"raw", "/m/b.mp4"}}}, {"duration", 2}, {"hasAudio", false}},
        {{"uuid", "mI"}, {"type", "image"}, {"file", {{"raw", "/m/i.png"}}}},
        {{"uuid", "mS"}, {"type", "audio"}, {"file", {{"raw", "/m/s.wav"}}}, {"duration", 5}}}},
      {"tracks",
       {{{"uuid", "top"}, {"kind", "video"}},
        {{"uuid", "subs"}, {"kind", "subtitle"}},
        {{"uuid", "low"}, {"kind", "video"}},
        {{"uuid", "snd"}, {"kind", "audio"}}}},
      {"clips",
       {{{"uuid", "c1"}, {"trackUuid", "low"}, {"start", 0}, {"duration", 2}, {"inPoint", 1}, {"media", {{"media_uuid", "mA"}}}},
        {{"uuid", "c2"}, {"trackUuid", "low"}, {"start", 2}, {"duration", 2}, {"inPoint", 0}, {"media", {{"media_uuid", "mB"}}}},
        {{"uuid", "c3"}, {"trackUuid", "top"}, {"start", 3}, {"duration", 1}, {"media", {{"media_uuid", "mI"}}}},
        {{"uuid", "t1"}, {"trackUuid", "subs"}, {"start", 0.5}, {"duration", 1}, {"text", "hello"}},
        {{"uuid", "s1"}, {"trackUuid", "snd"}, {"start", 1}, {"duration", 2}, {"inPoint", 0.5}, {"media", {{"media_uuid", "mS"}}}}}},
      {"transitions",
       {{{"uuid", "x1"}, {"trackUuid", "low"}, {"fromClip", "c1"}, {"toClip", "c2"}, {"duration", 1}, {"transitionId", "1"}}}},
  };
}

TEST(ExportPlan, DrawsTracksBottomFirstWithSubtitlesOnTopAndTransitionsAcrossTheCut) {
  auto doc = parse_document(doc_json());
  ASSERT_TRUE(doc) << doc.error();
  struct Case {
    double t;
    std::string expect;  // items bottom first: clip@source or A>B@progress or "sub"
  } cases[] = {
      {0.0, "c1@1"},
      {1.0, "c1@2 sub"},
      {1.5, "c1>c2@0"},                  // the transition starts half its length before the cut
      {2.0, "c1>c2@0.5"},                // the outgoing clip goes on with its source
      {2.25, "c1>c2@0.75"},
      {2.5, "c2@0.5"},
      {3.5, "c2@1.5 c3@0.5"},            // the upper track draws over the lower one
      {3.99, "c2@1.9667 c3@0.99"},       // the source holds its last frame (2 s - 1/30)
      {4.5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    std::string got;
    for (const auto& it : draw_list_at(*doc, c.t)) {
      if (!got.empty()) got += " ";
      char buf[64];
      if (it.kind == DrawItem::Kind::Subtitle) got += "sub";
      else if (it.kind == DrawItem::Kind::Transition) {
        std::snprintf(buf, sizeof buf, "%s>%s@%g", it.a.clip->uuid.c_str(), it.b.clip->uuid.c_str(), it.progress);
        got += buf;
        EXPECT_EQ(it.transition, "1");
      } else {
        std::snprintf(buf, sizeof buf, "%s@%.5g", it.a.clip->uuid.c_str(), it.a.source_time);
        got += buf;
      }
    }
    EXPECT_EQ(got, c.expect);
  }
  // Before its cut the incoming clip holds its first frame.
  auto at = draw_list_at(*doc, 1.75);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_DOUBLE_EQ(at[0].b.source_time, 0);
  EXPECT_DOUBLE_EQ(at[0].a.source_time, 2.75);
}

TEST(ExportPlan, ATitleClipDrawsInItsPictureTracksPlaceUnderTheSubtitles) {
  Json j = doc_json();
  j["clips"].push_back({{"uuid", "ti"}, {"trackUuid", "top"}, {"start", 0.5}, {"duration", 1}, {"text", "Title"}});
  auto doc = parse_document(j);
  ASSERT_TRUE(doc) << doc.error();
  auto at = draw_list_at(*doc, 1.0);
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[0].a.clip->uuid, "c1");
  EXPECT_EQ(at[1].kind, DrawItem::Kind::Picture);
  EXPECT_EQ(at[1].a.clip->uuid, "ti");
  EXPECT_EQ(at[1].a.media, nullptr);
  EXPECT_EQ(at[2].kind, DrawItem::Kind::Subtitle);
  // Titles are pictures: neither cues of the subtitle streams nor sources to read.
  EXPECT_EQ(subtitle_cues(*doc, 0, 10).size(), 1u);
  for (const Clip* c : clips_in_range(*doc, 0, 10)) EXPECT_NE(c->uuid, "ti");
}

TEST(ExportPlan, MixesEveryClipWithSoundCrossfadedWhereThePicturesCross) {
  auto doc = parse_document(doc_json());
  ASSERT_TRUE(doc) << doc.error();
  auto pieces = audio_pieces(*doc, 0, 10);
  // c2's media has no sound; c1 runs on to the end of the transition and
  // fades out across it; the audio clip starts at its place.
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].clip->uuid, "c1");
  EXPECT_DOUBLE_EQ(pieces[0].at, 0);
  EXPECT_DOUBLE_EQ(pieces[0].source_start, 1);
  EXPECT_DOUBLE_EQ(pieces[0].length, 2.5);
  ASSERT_EQ(pieces[0].ramps.size(), 1u);
  EXPECT_DOUBLE_EQ(pieces[0].ramps[0].from, 1.5);
  EXPECT_DOUBLE_EQ(pieces[0].ramps[0].to, 2.5);
  EXPECT_EQ(pieces[1].clip->uuid, "s1");
  EXPECT_DOUBLE_EQ(pieces[1].at, 1);
  EXPECT_DOUBLE_EQ(pieces[1].source_start, 0.5);
  EXPECT_DOUBLE_EQ(piece_gain(pieces[0], 2), 0.5);

  // A range cuts pieces and keeps them in place relative to its start; a
  // fade it cuts goes on from where it is, not from its beginning.
  auto cut = audio_pieces(*doc, 2, 3);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_DOUBLE_EQ(cut[0].at, 0);
  EXPECT_DOUBLE_EQ(cut[0].source_start, 3);
  EXPECT_DOUBLE_EQ(cut[0].length, 0.5);
  EXPECT_DOUBLE_EQ(piece_gain(cut[0], 0), 0.5);
  EXPECT_DOUBLE_EQ(piece_gain(cut[0], 0.25), 0.25);
  EXPECT_DOUBLE_EQ(cut[1].source_start, 1.5);
  EXPECT_DOUBLE_EQ(cut[1].length, 1);
}

TEST(ExportPlan, SoundFollowsVolumeFadesMuteAndSolo) {
  Json j = doc_json();
  j["clips"][0]["volumeDb"] = -6;
  j["clips"][0]["fadeIn"] = 0.5;
  j["clips"][4]["fadeOut"] = 1;
  j["tracks"][3]["volumeDb"] = 6;
  auto doc = parse_document(j);
  ASSERT_TRUE(doc) << doc.error();
  auto pieces = audio_pieces(*doc, 0, 10);
  ASSERT_EQ(pieces.size(), 2u);
  const double half = std::pow(10.0, -6.0 / 20);
  struct Case {
    std::size_t piece;
    double t;  // seconds into the piece
    double gain;
  } cases[] = {
      {0, 0, 0}, {0, 0.25, half * 0.5}, {0, 1, half}, {0, 2, half * 0.5},  // the clip's fade in, then the transition's out
      {1, 0, std::pow(10.0, 0.3)}, {1, 1.5, std::pow(10.0, 0.3) * 0.5}, {1, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.piece) + "@" + std::to_string(c.t));
    EXPECT_NEAR(piece_gain(pieces[c.piece], c.t), c.gain, 1e-12);
  }

  struct Mix {
    const char* what;
    std::function<void(Json&)> change;
    std::vector<std::string> sounding;
  } mixes[] = {
      {"a muted track", [](Json& x) { x["tracks"][3]["muted"] = true; }, {"c1"}},
      {"a muted clip", [](Json& x) { x["clips"][0]["muted"] = true; }, {"s1"}},
      {"a solo track silences the others", [](Json& x) { x["tracks"][3]["solo"] = true; }, {"s1"}},
      {"two solo tracks", [](Json& x) { x["tracks"][3]["solo"] = true; x["tracks"][2]["solo"] = true; }, {"c1", "s1"}},
      {"a muted solo track is silent", [](Json& x) { x["tracks"][3]["solo"] = true; x["tracks"][3]["muted"] = true; }, {}},
  };
  for (const auto& m : mixes) {
    SCOPED_TRACE(m.what);
    Json x = doc_json();
    m.change(x);
    auto d = parse_document(x);
    ASSERT_TRUE(d) << d.error();
    std::vector<std::string> got;
    for (const auto& p : audio_pieces(*d, 0, 10)) got.push_back(p.clip->uuid);
    EXPECT_EQ(got, m.sounding);
  }
}

TEST(ExportPlan, HiddenTracksAreNeitherDrawnNorHeard) {
  Json j = doc_json();
  j["tracks"][0]["hidden"] = true;  // the upper picture track
  j["tracks"][1]["hidden"] = true;  // the subtitles
  j["tracks"][3]["hidden"] = true;  // the sound track
  auto doc = parse_document(j);
  ASSERT_TRUE(doc) << doc.error();
  const auto top = draw_list_at(*doc, 3.5);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].a.clip->uuid, "c2");
  EXPECT_TRUE(draw_list_at(*doc, 1.0).size() == 1 && draw_list_at(*doc, 1.0)[0].kind == DrawItem::Kind::Picture);
  EXPECT_TRUE(subtitle_cues(*doc, 0, 10).empty());
  const auto sound = audio_pieces(*doc, 0, 10);
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_EQ(sound[0].clip->uuid, "c1");
  // A hidden picture track takes the sound of its clips with it.
  j["tracks"][2]["hidden"] = true;
  auto all = parse_document(j);
  EXPECT_TRUE(draw_list_at(*all, 1.0).empty());
  EXPECT_TRUE(audio_pieces(*all, 0, 10).empty());
}

TEST(ExportPlan, PictureSettingsReadWithThePagesDefaultsAndRanges) {
  Json j = doc_json();
  j["clips"][0]["transform"] = {{"x", 12}, {"scale", 500}, {"opacity", 0.5}};
  j["clips"][0]["crop"] = {{"left", 0.7}, {"right", 0.5}, {"top", 0.1}};
  j["clips"][0]["fit"] = "fill";
  j["clips"][1]["speed"] = 9;
  auto doc = parse_document(j);
  ASSERT_TRUE(doc) << doc.error();
  const PictureProps& p = doc->clips[0].picture;
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.scale, 20);
  EXPECT_EQ(p.rotation, 0);
  EXPECT_EQ(p.opacity, 0.5);
  // Opposite sides taking more than 0.95 together are cut back in proportion.
  EXPECT_DOUBLE_EQ(p.crop_left, 0.7 * 0.95 / 1.2);
  EXPECT_DOUBLE_EQ(p.crop_right, 0.5 * 0.95 / 1.2);
  EXPECT_EQ(p.crop_top, 0.1);
  EXPECT_EQ(p.fit, FitMode::Fill);
  EXPECT_EQ(doc->clips[1].speed, 4);
  EXPECT_EQ(doc->clips[2].picture.fit, FitMode::Fit);
  EXPECT_EQ(doc->clips[2].speed, 1);
}

TEST(ExportPlan, SpeedScalesSourceTimesAndTheSoundSpan) {
  Json j = doc_json();
  j["transitions"] = Json::array();
  j["clips"][0]["speed"] = 2;     // c1: [0, 2) from 1 s of a 10 s source
  j["clips"][4]["speed"] = 0.5;   // s1: [1, 3) from 0.5 s of a 5 s source
  auto doc = parse_document(j);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_DOUBLE_EQ(draw_list_at(*doc, 1.5)[0].a.source_time, 4);
  auto pieces = audio_pieces(*doc, 0, 10);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_DOUBLE_EQ(pieces[0].speed, 2);
  EXPECT_DOUBLE_EQ(pieces[0].length, 2);
  // Cut by a range: what is skipped counts at the clip's speed.
  auto cut = audio_pieces(*doc, 2, 10);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_DOUBLE_EQ(cut[0].source_start, 1);  // 0.5 + 1 s of timeline at 0.5x
  EXPECT_DOUBLE_EQ(cut[0].length, 1);
  EXPECT_DOUBLE_EQ(cut[0].speed, 0.5);
  // A source that ends early ends the piece early: 10 s source from 9 s at 2x lasts 0.5 s.
  j["clips"][0]["inPoint"] = 9;
  auto late = parse_document(j);
  EXPECT_DOUBLE_EQ(audio_pieces(*late, 0, 10)[0].length, 0.5);
}

TEST(ExportPlan, SubtitleCuesAndSavedTransitionsInTheRange) {
  Json j = doc_json();
  j["clips"].push_back({{"uuid", "t2"}, {"trackUuid", "subs"}, {"start", 2}, {"duration", 0.5}, {"text", "two\n\nlines\n"}});
  j["transitions"][0]["transitionId"] = "TR_260101_120000";
  auto doc = parse_document(j);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(srt_text(subtitle_cues(*doc, 0, 10)),
            "1\n00:00:00,500 --> 00:00:01,500\nhello\n\n2\n00:00:02,000 --> 00:00:02,500\ntwo\nlines\n\n");
  EXPECT_EQ(srt_text(subtitle_cues(*doc, 1, 2.25)), "1\n00:00:00,000 --> 00:00:00,500\nhello\n\n"
                                                     "2\n00:00:01,000 --> 00:00:01,250\ntwo\nlines\n\n");
  EXPECT_EQ(crossfaded_transitions(*doc, 0, 10), std::set<std::string>{"TR_260101_120000"});
  EXPECT_TRUE(crossfaded_transitions(*doc, 3, 4).empty());
}

TEST(ExportPlan, RefusesDamagedDocuments) {
  struct Case {
    const char* what;
    std::function<void(Json&)> damage;
    const char* error;
  } cases[] = {
      {"track kind", [](Json& j) { j["tracks"][0]["kind"] = "3d"; }, "a track entry is damaged"},
      {"clip track", [](Json& j) { j["clips"][0]["trackUuid"] = "gone"; }, "clip c1 names a track that does not exist"},
      {"clip media", [](Json& j) { j["clips"][0]["media"]["media_uuid"] = "gone"; }, "clip c1 names media that does not exist"},
      {"clip length", [](Json& j) { j["clips"][0]["duration"] = 0; }, "a clip entry is damaged"},
      {"media path", [](Json& j) { j["media"][0]["file"] = Json::object(); }, "a media entry is damaged"},
      {"media path with a NUL", [](Json& j) { j["media"][0]["file"]["raw"] = std::string("/tmp/a\0b.mp4", 12); },
       "a media entry is damaged"},
      {"transition", [](Json& j) { j["transitions"][0]["toClip"] = "gone"; }, "a transition entry is damaged"},
      {"canvas", [](Json& j) { j["width"] = 100000; }, "canvas larger than 16384 pixels"},
      {"transform", [](Json& j) { j["clips"][0]["transform"] = {{"scale", "big"}}; }, "clip c1: a picture setting is damaged"},
      {"crop", [](Json& j) { j["clips"][0]["crop"] = 0.5; }, "clip c1: a picture setting is damaged"},
      {"fit", [](Json& j) { j["clips"][0]["fit"] = "zoom"; }, "clip c1: a picture setting is damaged"},
      {"speed", [](Json& j) { j["clips"][0]["speed"] = -1; }, "clip c1 has a damaged speed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json j = doc_json();
    c.damage(j);
    auto doc = parse_document(j);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.error);
  }
}

}  // namespace
}  // namespace fennlow::exporter
