import { reactive } from 'vue';

// The playhead and the transport. The preview drives `time` while playing;
// `rate` is the shuttle's speed (J/K/L): 1 plays, 2/4/8 faster, negative
// values play backwards.
export const playback = reactive({ time: 0, playing: false, rate: 1 });
