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
  const next = playback.time + dt;
  if (next >= end) {
    playback.time = end;
    playback.playing = false;
    return;
  }
  playback.time = next;
  raf = requestAnimationFrame(tick);
}

export function play() {
  if (playback.playing) return;
  const end = timelineDuration(project.doc);
  if (end <= 0) return;
  if (playback.time >= end - 1e-3) playback.time = 0;
  playback.playing = true;
  last = performance.now();
  raf = requestAnimationFrame(tick);
}

export function pause() {
  playback.playing = false;
  cancelAnimationFrame(raf);
}

export function togglePlay() {
  if (playback.playing) pause();
  else play();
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
