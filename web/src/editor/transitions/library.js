// The editor's transition library: the renderer's built-in transitions and
// the user's saved items from <user data>/Transition/*.json, each saved item
// registered with the renderer so the timeline and the preview can use it.
//
//   await startLibrary()     (once: when the library is first shown or the
//                             project uses a saved transition; it reloads
//                             after the transition editor dispatched
//                             'fennlow:transition-saved')
//   editItem(entry)          opens the transition editor on a saved item
import { reactive } from 'vue';
import { convertFileSrc, invoke } from '../host.js';
import { pluginRegistry } from '../plugins.js';
import { BUILTINS, TRANSITION_FOLDER, builtinEntries, userEntry } from './items.js';
import { createLogger } from '../../log.js';

const log = createLogger('Transitions');

export const SAVED_EVENT = 'fennlow:transition-saved';
export const EDITOR_PLUGIN = 'plugin-transition';

export const library = reactive({
  gpu: 'pending', // 'ready' | 'missing'
  gpuError: '',
  builtins: builtinEntries(BUILTINS),
  items: [],
  loading: false,
  error: '',
  folder: '',
});

const rendererModules = import.meta.glob('../../renderer/index.js');

async function renderer() {
  const load = rendererModules['../../renderer/index.js'];
  if (!load || typeof navigator === 'undefined' || !navigator.gpu) throw new Error('当前环境不支持 WebGPU');
  return (await load()).sharedRenderer();
}

// What each id was registered with; an unchanged item is not compiled again.
const registered = new Map();

// The renderer queues registrations behind whatever it is doing.
async function register(r, entry) {
  if (registered.get(entry.id) === entry.item.shader_src) return;
  await r.registerTransition(entry.id, entry.key, entry.name, String(entry.item.desc ?? ''), entry.item.shader_src);
  registered.set(entry.id, entry.item.shader_src);
}

async function readItems(folder) {
  if (!(await invoke('native_exists', { path: folder }))) return [];
  const names = (await invoke('native_read_files', { path: folder })).filter((n) => /\.json$/i.test(n)).sort();
  const out = [];
  for (const name of names) {
    const file = `${folder}/${name}`;
    try {
      out.push({ file, source: await invoke('native_read_text', { path: file }) });
    } catch (e) {
      out.push({ file, source: null, error: `读取失败: ${e?.message ?? e}` });
    }
  }
  return out;
}

let generation = 0;

/** (Re)reads the library; resolves when every saved item is registered or has its error. */
export async function loadLibrary() {
  const mine = ++generation;
  library.loading = true;
  try {
    let r = null;
    try {
      r = await renderer();
      library.gpu = 'ready';
      library.gpuError = '';
      library.builtins = builtinEntries(r.getTransitionTypes());
    } catch (e) {
      library.gpu = 'missing';
      library.gpuError = String(e?.message ?? e);
    }
    const root = await invoke('host.user_data_dir', {});
    const folder = `${String(root).replace(/[\\/]+$/, '')}/${TRANSITION_FOLDER}`;
    const files = await readItems(folder);
    if (mine !== generation) return;
    const taken = new Map(library.builtins.map((b) => [b.id, 'builtin']));
    const entries = files.map(({ file, source, error }) => {
      if (source === null) {
        const e = userEntry(file, '{}', folder, taken, convertFileSrc);
        return { ...e, error, status: 'error' };
      }
      return userEntry(file, source, folder, taken, convertFileSrc);
    });
    library.folder = folder;
    library.items = entries;
    library.error = '';
    // Through the reactive list, so each entry's state reaches the view.
    for (const entry of library.items) {
      if (entry.status !== 'pending') continue;
      if (!r) {
        entry.status = 'nogpu';
        continue;
      }
      try {
        await register(r, entry);
        entry.status = 'ready';
      } catch (e) {
        entry.status = 'error';
        entry.error = String(e?.message ?? e);
      }
    }
  } catch (e) {
    if (mine === generation) library.error = `读取转场库失败: ${e?.message ?? e}`;
  } finally {
    if (mine === generation) library.loading = false;
  }
}

/** Opens the transition editor in its popup on a saved item. */
export function editItem(entry) {
  const registry = pluginRegistry.value;
  if (!registry?.openPlugin) throw new Error(`插件不可用: ${EDITOR_PLUGIN}`);
  return registry.openPlugin(EDITOR_PLUGIN, { transitionItem: { ...entry.item, file: entry.file } });
}

let started = null;

/**
 * Loads the library once (later calls answer the same promise) and reloads
 * it whenever the transition editor saved an item. Called when the library
 * is first shown or the project uses a saved transition, so nothing is
 * compiled at start-up that nobody looks at.
 */
export function startLibrary() {
  if (!started) {
    if (typeof window !== 'undefined') {
      window.addEventListener(SAVED_EVENT, () => {
        loadLibrary().catch((e) => log.error(e));
      });
    }
    started = loadLibrary();
  }
  return started;
}

/** True when the document has a transition that is not one of the built-ins. */
export function usesSavedTransitions(doc) {
  const builtins = new Set(BUILTINS.map((b) => b.id));
  return (doc?.transitions ?? []).some((tr) => tr.transitionId != null && !builtins.has(String(tr.transitionId)));
}
