// Media the page's engine cannot decode (its media element reported an
// error): {media uuid: true}. The preview and the timeline say so on the
// clips that use them; a later successful load takes the mark away.
import { reactive } from 'vue';

export const undecodable = reactive({});

export function markDecoding(mediaUuid, ok) {
  if (ok) delete undecodable[mediaUuid];
  else undecodable[mediaUuid] = true;
}
