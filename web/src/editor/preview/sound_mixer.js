// The preview's mixer: every media element that sounds is routed through a
// Web Audio gain node, set from the timeline's mix (timeline/sound_mix.js)
// each frame, so clip and track volume (above 0 dB too), fades, mute and
// solo sound in the preview as the export writes them. Without Web Audio the
// element's own volume (at most 1) is used.
export function createSoundMixer() {
  let context = null;
  const routes = new WeakMap(); // element -> GainNode
  // What each element was last set to, read by tests: clip uuid -> gain.
  const levels = new Map();

  function audio(playing = true) {
    if (context) return context;
    const Context = globalThis.AudioContext ?? globalThis.webkitAudioContext;
    if (!Context) return null;
    context = new Context({ latencyHint: 'interactive' });
    if (!playing) context.suspend().catch(() => {});
    return context;
  }

  function route(ctx, el) {
    let gain = routes.get(el);
    if (!gain) {
      gain = ctx.createGain();
      gain.gain.value = 0;
      ctx.createMediaElementSource(el).connect(gain).connect(ctx.destination);
      routes.set(el, gain);
    }
    return gain;
  }

  return {
    /** Sets the gain of `el` (playing `clipUuid`); a short glide avoids clicks between frames. */
    set(el, clipUuid, value, playing) {
      levels.set(clipUuid, value);
      const ctx = audio(playing);
      if (!ctx) {
        el.volume = Math.min(1, Math.max(0, value));
        return;
      }
      const gain = route(ctx, el);
      if (playing) gain.gain.setTargetAtTime(value, ctx.currentTime, 0.01);
      else {
        gain.gain.cancelScheduledValues(ctx.currentTime);
        gain.gain.value = value;
      }
    },
    forget(clipUuid) {
      levels.delete(clipUuid);
    },
    /** Starting to play is a user's gesture: the context may sound from now on. */
    resume() {
      const ctx = audio();
      if (ctx && ctx.state === 'suspended') ctx.resume().catch(() => {});
    },
    /** Paused, nothing sounds: the audio thread rests. */
    suspend() {
      if (context?.state === 'running') context.suspend().catch(() => {});
    },
    levels() {
      return Object.fromEntries(levels);
    },
    /** The gain nodes' values, as the graph has them. */
    nodeLevels(elements) {
      const out = {};
      for (const [uuid, el] of elements) {
        const g = routes.get(el);
        if (g) out[uuid] = g.gain.value;
      }
      return out;
    },
    dispose() {
      context?.close().catch(() => {});
      context = null;
    },
  };
}
