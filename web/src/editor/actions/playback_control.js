// The transport: play/pause, stepping and seeking, and the clock that moves
// the playhead while playing (the preview follows it).
import { playback } from '../stores/playback.js';
import { project } from '../stores/project.js';
import { timelineDuration } from '../timeline/frame_at_time.js';

let raf = 0;
let last = 0;

function tick(now) {
  if (!playback.playing) return;
  const dt = Math.min(0.25, (now - last) / 1000);
  last = now;
  const end = timelineDuration(project.doc);
  const next = playback.time + dt * playback.rate;
  if (next >= end || next <= 0) {
    playback.time = next <= 0 ? 0 : end;
    playback.playing = false;
    playback.rate = 1;
    return;
  }
  playback.time = next;
  raf = requestAnimationFrame(tick);
}

export function play(rate = 1) {
  playback.rate = rate;
  if (playback.playing) return;
  const end = timelineDuration(project.doc);
  if (end <= 0) return;
  if (rate > 0 && playback.time >= end - 1e-3) playback.time = 0;
  if (rate < 0 && playback.time <= 1e-3) {
    playback.rate = 1;
    return;
  }
  playback.playing = true;
  last = performance.now();
  raf = requestAnimationFrame(tick);
}

export function pause() {
  playback.playing = false;
  playback.rate = 1;
  cancelAnimationFrame(raf);
}

export function togglePlay() {
  if (playback.playing) pause();
  else play();
}

export const SHUTTLE_MAX = 8;

/** The shuttle's next speed: the same direction again doubles it (to 8×), the other direction starts at 1×. */
export function shuttleRate(playing, rate, dir) {
  if (playing && Math.sign(rate) === dir) return dir * Math.min(SHUTTLE_MAX, Math.abs(rate) * 2);
  return dir;
}

/** L (dir 1) and J (dir -1): play forwards or backwards, faster with each press. */
export function shuttle(dir) {
  play(shuttleRate(playback.playing, playback.rate, dir));
}

/** Home / End: the playhead to the start or the end of the timeline. */
export function seekToStart() {
  pause();
  seek(0);
}

export function seekToEnd() {
  pause();
  seek(timelineDuration(project.doc));
}

export function seek(time) {
  const end = Math.max(0, timelineDuration(project.doc));
  const fps = project.doc.fps || 30;
  playback.time = Math.round(Math.max(0, Math.min(time, Math.max(end, 0))) * fps) / fps;
}

export function stepFrames(n) {
  pause();
  const fps = project.doc.fps || 30;
  seek(Math.round(playback.time * fps + n) / fps);
}
