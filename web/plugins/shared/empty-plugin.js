// A plug-in whose root component is the empty panel, for packages whose real
// user interface has not landed yet.
import { h } from 'vue';
import { definePlugin } from '../../src/plugins/sdk/index.js';
import EmptyPanel from './EmptyPanel.vue';

export function defineEmptyPlugin(info, manifest) {
  const Panel = {
    name: `${info.id}-panel`,
    props: ['popup', 'data'],
    setup: (props) => () => h(EmptyPanel, { info, popup: props.popup, data: props.data }),
  };
  return definePlugin(info, Panel, manifest);
}
