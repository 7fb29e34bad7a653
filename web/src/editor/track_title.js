// What a track is called where people see it: its own name, else its kind
// and number ("Video 2").
import { t } from './locale.js';
import { findTrack, trackNumber } from './timeline/model.js';

export function trackTitle(doc, trackUuid) {
  const track = findTrack(doc, trackUuid);
  if (!track) return '';
  return track.name || `${t(`track_${track.kind}`)} ${trackNumber(doc, track.uuid)}`;
}
