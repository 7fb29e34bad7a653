import { reactive } from 'vue';

// The playhead and the transport. The preview drives `time` while playing.
export const playback = reactive({ time: 0, playing: false });
